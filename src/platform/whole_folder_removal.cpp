#include "platform/files.h"

#include "platform/folder_in_use.h"

namespace quorl {

Result<void> remove_folder_whole(const Path& folder, const Path& aside) {
    TRY(check_folder_not_in_use(folder));
    if (file_kind(aside.parent_path()) != FileKind::folder)
        TRY(create_folders(aside.parent_path()));
    TRY(rename_folder(folder, aside));
    // Once the move is on disk, no power cut can bring the folder back half-deleted.
    if (flush_folder_entries(folder.parent_path()))
        (void)remove_folder_tree(aside);
    return {};
}

} // namespace quorl
