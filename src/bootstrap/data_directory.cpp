/*
 * Turns a project name into the folder where a run keeps its files, and names each file and folder
 * in it. find_data_directory is the one function that asks the system and can fail; the others
 * only join a fixed name to the folder they are given, so callers resolve that folder once and
 * pass it on.
 */
#include "bootstrap/data_directory.h"

#include "platform/known_folder.h"

namespace quorl {

Result<Path> find_data_directory(std::string_view project_name) {
    std::optional<Path> roaming = roaming_app_data_folder();
    if (!roaming)
        return fail_with("Can't get launcher path");
    // The name becomes part of the path as it stands, so a different project name means a
    // different folder.
    return *roaming / path_from_utf8(project_name);
}

Path launcher_path(const Path& data_directory) { return data_directory / "Launcher.jar"; }

Path runtime_archive_path(const Path& data_directory) { return data_directory / "launcher-jre.zip"; }

Path own_runtime_folder(const Path& data_directory) { return data_directory / "launcher-jre"; }

Path new_runtime_archive_path(const Path& data_directory) {
    return data_directory / "launcher-jre.new.zip";
}

Path new_runtime_folder(const Path& data_directory) { return data_directory / "launcher-jre.new"; }

Path old_runtime_folder(const Path& data_directory) { return data_directory / "launcher-jre.old"; }

Path set_aside_runtimes_folder(const Path& data_directory) {
    return data_directory / "launcher-jre.removed";
}

Path runtime_repair_record_path(const Path& data_directory) {
    return data_directory / "launcher-jre.repaired";
}

Path lock_file_path(const Path& data_directory) { return data_directory / "launcher.lock"; }

} // namespace quorl
