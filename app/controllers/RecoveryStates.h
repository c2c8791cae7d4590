// The calls the controllers make on the saving and restoring of scan states. Scan states are not
// written or read yet, so each call here has no effect: no state is ever saved, no "Previous
// Recovery..." row is offered, and a restore fails.
#pragma once

#include <string>

// The caption of the last state saved in this recovery mode (1 complete, 2 partition); false
// when there is none.
bool GetLastResultInfo(int recoveryMode, std::string* caption);
// Restores the last saved state of the mode and activates its last controller; false when it
// could not.
bool RestorePreviousRecovery(int recoveryMode);
// Saves the state of the chain that ends at the page showing.
void SaveRecoveryStates();
// Notes in the state file which step the run has reached (state ids 0 to 4).
void SetCurrentControllerStatus(int stateId);
// At the first activation of a mode's device page in a run: the state left by the last run
// becomes the mode's last state.
void ReplaceLastStateFile(int recoveryMode);
// The user removed the "Previous Recovery..." row.
void DeleteLastStateFile(int recoveryMode);
