// The installer's side of the engine's seam: its own archive and output files, the one walk
// context it drives, and the source and sink that reach those files through the DOS stand-in.
//
// The hooks return to the engine whatever happens. A failing one keeps why, in the words of the
// check the installer makes of that operation (its own, CheckIoResult, or the run-time's, a
// run-time error), and a termination signal pending at a write or a close refuses it before a
// byte is written; once the engine has returned, ActOnHookFailure says it and ends the run.
#pragma once

#include <memory>

#include "arc/arc_io.h"
#include "extract/walk_context.h"
#include "platform/dos/dos.h"
#include "platform/short_str.h"

extern dos::File ArcFile;  // the archive being walked
extern ShortStr ArcName;   // its full DOS name, at most 79 characters
extern dos::File OutFile;  // the current entry's output file
// The installer's one walk context, taken at start-up (InitInstaller); null before that.
extern std::unique_ptr<WalkContext> InstallerWalk;

// The DOS source and sink set into walk, with no failure kept. The sink stays for every entry:
// CreateOutFile only creates OutFile behind it.
void UseInstallerSeam(WalkContext& walk);

// The failure a hook kept, as its check ends the run: the pending signal acted on, the DOS
// error reported (CheckIoResult), or the run-time error. Returns when none is kept.
void ActOnHookFailure();

// The output still open is incomplete: it goes (DiscardOutFile), and a failure to close or
// delete it is a run-time error. Nothing when nothing is open.
void DiscardInstallerOutput(ArcIo& io);
