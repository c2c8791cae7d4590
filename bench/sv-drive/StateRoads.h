// Scan states in the headless driver: every run keeps its states in a private folder of its
// own, "complete ... --save STATEFILE" keeps a copy of the state saved after the scan, and the
// "restore" road takes such a copy as the last run's state and finishes the recovery from it.
#pragma once

#include <string>
#include <vector>

// For the life of the object, $XDG_STATE_HOME is a fresh private folder (removed with what it
// holds at the end): no road reads or writes the user's saved scans.
class PrivateStateFolder {
public:
    PrivateStateFolder();
    ~PrivateStateFolder();
    PrivateStateFolder(const PrivateStateFolder&) = delete;
    PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;

private:
    std::string m_folder;
};

// Takes "--save STATEFILE" out of a road's arguments; false when the option is there without a
// file. *stateFile stays empty without the option.
bool TakeSaveOption(std::vector<const char*>& args, std::string* stateFile);
// Copies the complete recovery's working state file, as the scan left it, to stateFile; false
// with the reason on stderr.
bool KeepScanState(const std::string& stateFile);
