#include "platform/posix/shared_library.h"

#include <dlfcn.h>

namespace quorl {
namespace {

// `what` with the dynamic loader's reason, which names the library.
std::string loader_failure(std::string what) {
    const char* reason = dlerror();
    return std::move(what) + ": " + (reason ? reason : "no reason given");
}

} // namespace

Result<void*> load_shared_library(const char* file_name) {
    if (void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL))
        return library;
    return fail_with(loader_failure(std::string("Can't load ") + file_name));
}

FunctionFinder::Found FunctionFinder::operator()(const char* name) {
    dlerror(); // forgets an earlier failure's reason
    void* address = dlsym(library_, name);
    if (!address && !failure_)
        failure_ = loader_failure(std::string("Can't find ") + name);
    return Found(address);
}

Result<void> FunctionFinder::outcome() const {
    if (failure_)
        return fail_with(*failure_);
    return {};
}

} // namespace quorl
