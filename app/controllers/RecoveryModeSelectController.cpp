/*
 * Turns the mode kept by SetMode into a run: OnNext picks the case for it, logs that mode's banner
 * and only then passes control through ContinueWith to the first device page of the chosen chain.
 */
#include "app/controllers/RecoveryModeSelectController.h"

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/LostRecoveryControllers.h"

CRecoveryModeSelectController::CRecoveryModeSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_RECOVERY_MODE_SELECT) {}

CRecoveryModeSelectController* CRecoveryModeSelectController::GetInstance() {
    return &WizardContext::Current().ModeSelect();
}

void CRecoveryModeSelectController::Activate() { ShowOwnPage(); }

void CRecoveryModeSelectController::OnNext() {
    switch (m_dwMode) {
        case RECOVERY_MODE_DELETED:
            LogOperationBanner(BANNER_DELETED_FILE_RECOVERY);
            ContinueWith(CDeleteRecoveryPartitionDeviceSelectController::GetInstance());
            break;
        case RECOVERY_MODE_COMPLETE:
            LogOperationBanner(BANNER_COMPLETE_RECOVERY);
            ContinueWith(CCompleteRecoveryPartitionDeviceSelectController::GetInstance());
            break;
        case RECOVERY_MODE_PARTITION:
            LogOperationBanner(BANNER_PARTITION_RECOVERY);
            ContinueWith(CLostRecoveryDiskDeviceSelectController::GetInstance());
            break;
        // SetMode stores its int unchecked, so a value that is none of the three modes ends here:
        // no banner is logged and no other controller takes over.
        default:
            break;
    }
}
