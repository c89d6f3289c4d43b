#pragma once
// Telling the user that tracked time cannot be saved: once while saving keeps
// failing, again only after a save has worked in between, and that it is saved
// again when it works after they were told.

#include "host/app.h"

#include <string>

namespace notify {

inline constexpr const char* SAVE_FAILED_TITLE = "Entries cannot be saved";
inline constexpr const char* SAVED_AGAIN_TITLE = "Entries are saved again";

// Whether the user has been told about the current run of failed saves.
struct SaveAlert {
    bool told { false };
};

struct SaveAlertStep {
    // Tell the user now, with the failure's reason.
    bool tell { false };
    // Saving works again after the user was told: a later failure is told anew.
    bool cleared { false };
};

// The step after one save (or opening of the store) that `saved` or failed.
SaveAlertStep on_save_result(SaveAlert& alert, bool saved);

// Posts the system notification that entries cannot be saved, with `reason`.
// Blocks up to the notifier's send limit: call it off the UI thread and off loops.
void tell_entries_cannot_be_saved(const host::AppHandle& app, const std::string& reason);
// Posts the notification that entries are saved again (the title alone). Blocks likewise.
void tell_entries_saved_again(const host::AppHandle& app);

}
