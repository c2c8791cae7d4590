// The saving and restoring of scan states. Complete recovery and partition recovery save their
// progress automatically, so that a later run can offer the last result again ("Previous
// Recovery..." on their device pages); deleted-file recovery saves nothing.
//
// Each of the two modes has a working file ("temp"), rewritten by every save of this run, and the
// last run's file ("last"), which "Previous Recovery..." restores:
//   complete recovery   sv_cstemp.rdf  sv_cslast.rdf
//   partition recovery  sv_lpstemp.rdf sv_lpslast.rdf
// both in the program's private state folder. The header's version field holds the page status
// of the chain when the file was last written (1 to 4 valid, 0 not).
//
// A save marks its file not valid (status 0) before its first section and writes the real status
// only after its last, then makes the file durable: a save that fails or is cut short never looks
// valid, so it never replaces a good last file at the next start. A valid temp file becomes the
// last file by fsync and rename(2); a restored last file is copied back to temp through a new
// file renamed into place.
//
// Any other mode, a state folder that cannot be used or a file that cannot be opened makes an
// operation fail without touching a file; every state-file exception is caught here, logged and
// turned into a failure.
#pragma once

#include <string>

#include "platform/Types.h"
#include "scan/StateSections.h"

class IDIRBuildCallback;
class IRSData;
class IStorageDevice;
class IWizardPageController;
class WizardContext;
struct ScanResults;

// The chain section: u32 count, then the state ids from the device controller to the saver.
extern const GUID kSectionControllerChain;  // {6EAE44F1-5CA7-49F8-BD8D-7126D446AACA}

// The page status a controller with this state id writes: 1 complete scan, 2 found files, 3 lost
// partitions, 4 lost scan, 0 for any other.
u32 PageStatusOfStateId(int stateId);
// The highest state id a file of this status restores; every id for a status outside 1 to 4.
int HighestStateIdOfStatus(u32 status);

// The state file of a recovery mode (1 or 2): its working file, or the last run's; empty for
// another mode or when the state folder cannot be used.
std::string StateFilePathOf(int recoveryMode, bool last);

// At the first activation of a mode's device page in a run: a valid temp file becomes the last
// file. 1 when nothing was to be done or the move succeeded.
int ReplaceLastStateFile(IWizardPageController* controller);
// Every activation of the controllers with state ids 0 to 4: the temp file (made when missing)
// gets this controller's page status. 1 when written.
int SetCurrentControllerStatus(IWizardPageController* controller);
// Writes the temp file anew: status 0, the chain section, each controller's own sections in chain
// order, then the saver's status. 1 when saved.
int SaveRecoveryStates(IWizardPageController* controller, IDIRBuildCallback* callback);
// SaveRecoveryStates on a worker behind the "Save recovery states" dialog, while the user
// interface keeps turning.
int RunSaveStatesWithDialog(IWizardPageController* controller);
// Next on "Previous Recovery...": the last file restored behind the "Restore previous recovery"
// dialog; the last restored controller is activated. 1 when restored.
int RestorePreviousRecovery(IWizardPageController* deviceController);
// Restores the chain of the last file, from the calling device controller on; the last
// controller restored, or null (then every scan, found-partition and found-files controller it
// touched is reset).
IWizardPageController* LoadRecoveryStates(IWizardPageController* deviceController, IDIRBuildCallback* callback);
// The result caption of the mode's last file when that file is valid; false otherwise.
bool GetLastResultInfo(IWizardPageController* controller, std::string* caption);
// Stores the caption (at most 100 bytes are kept) as the file's description. 1.
int SetResultCaption(IRSData* writer, const char* caption);
// How the device controllers open an image path read from a state again: only a regular file; a
// sliced image (an index ending in ".vmk") through the context's image opener, with every slice
// there; any other file as a raw image, and only while its size is still the saved sector count.
StateImageReopener StateImageReopenerOf(WizardContext& context);
// The sections of a found-file-systems page (7 or 8): the searchers, then the carved files in
// their own section, then the candidates.
void SaveScanResults(IRSData* writer, const ScanResults& results);
// Reads them into results (which owns what was read, also after a failure), each searcher given
// the carved files and the device, and its tree builds the context's wait. False without device.
bool LoadScanResults(IRSData* reader, WizardContext& context, IStorageDevice* device, ScanResults* results);
// Deletes the mode's last file; 0 for another mode.
int DeleteLastStateFile(IWizardPageController* controller);
