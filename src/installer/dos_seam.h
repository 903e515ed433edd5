// The installer's hooks of the engine's seam: the archive named by ArcName and the output file
// OutFile through the DOS stand-in, each operation checked as the installer checks it
// (CheckIoResult, or a run-time error where the run-time checks), and the engine's failures
// shown through the fatal exit.
#pragma once

// Installs them; the installer does so at start-up (InitInstaller).
void UseInstallerSeam();
