#include "app/controllers/RecoveryStates.h"

bool GetLastResultInfo(int, std::string*) { return false; }
bool RestorePreviousRecovery(int) { return false; }
void SaveRecoveryStates() {}
void SetCurrentControllerStatus(int) {}
void ReplaceLastStateFile(int) {}
void DeleteLastStateFile(int) {}
