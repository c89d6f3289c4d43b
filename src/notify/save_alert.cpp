/*
 * Reduces a stream of save results to one failure notice per run of failures and one recovery
 * notice, both posted silently through native_notify with their status dropped.
 */
#include "notify/save_alert.h"

#include "notify/native_notify.h"

namespace notify {

SaveAlertStep on_save_result(SaveAlert& alert, bool saved)
{
    SaveAlertStep step;
    if (saved) {
        // Read before the reset below; a success with nothing told clears nothing.
        step.cleared = alert.told;
        alert.told = false;
    } else {
        step.tell = !alert.told;
        alert.told = true;
    }
    return step;
}

void tell_entries_cannot_be_saved(const host::AppHandle& app, const std::string& reason)
{
    (void)native_notify::send(app, SAVE_FAILED_TITLE, reason, false);
}

void tell_entries_saved_again(const host::AppHandle& app)
{
    (void)native_notify::send(app, SAVED_AGAIN_TITLE, "", false);
}

}
