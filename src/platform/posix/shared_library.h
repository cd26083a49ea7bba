#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "base/error.h"

namespace quorl {

// Loads a shared library of the system by its file name, found the way the dynamic loader
// finds the program's own. Its symbols are bound at once and stay its own (none joins the
// program's namespace); it stays loaded for the life of the process.
[[nodiscard]] Result<void*> load_shared_library(const char* file_name);

// Finds a loaded library's functions by name, each where it initialises a member typed as the
// declaration it stands for:
//     decltype(&::SSL_new) SSL_new = libssl("SSL_new");
// A function it can't find is null, and the first such failure is kept for `outcome`.
class FunctionFinder {
public:
    explicit FunctionFinder(void* library) : library_(library) {}

    class Found {
    public:
        explicit Found(void* address) : address_(address) {}
        template <typename Function>
            requires std::is_function_v<std::remove_pointer_t<Function>>
        operator Function() const {
            return reinterpret_cast<Function>(address_);
        }

    private:
        void* address_;
    };

    [[nodiscard]] Found operator()(const char* name);

    // Whether every function asked for was found, or which one was not first, and why.
    [[nodiscard]] Result<void> outcome() const;

private:
    void* library_;
    std::optional<std::string> failure_;
};

} // namespace quorl
