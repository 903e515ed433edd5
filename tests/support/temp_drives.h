// TempDrives: DOS drive letters mapped to fresh temporary host directories, for tests.
//
//     TempDrives drives({'C', 'D'});          // C: and D: exist, C: is current, both at the root
//     drives.write("C:\\KAV\\A.TXT", "bytes");   // host file <C's dir>/KAV/A.TXT, parents made
//     drives.path('C');                        // the host directory of C:
//     drives.read("C:\\KAV\\A.TXT");             // the host file's bytes
//
// The constructor resets the whole DOS state (dos::ResetDos), so every test starts from a
// machine with only these drives; the destructor resets it again and removes the directories.
// DOS paths given to the helpers are turned into host paths literally (drive letter, then the
// components as written, '\' becoming '/'), without the stand-in's name matching, so a test
// can lay out the exact host names it wants ("C:\\LongDirectory\\FileName.text").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class TempDrives {
  public:
    explicit TempDrives(std::initializer_list<char> letters);
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    // Host directory of a mapped drive.
    std::string path(char letter) const;
    // Host path of a DOS path "X:\A\B" (or "X:A\B"), taken literally.
    std::string host(std::string_view dosPath) const;
    // Writes a host file (making its directories); returns its host path.
    std::string write(std::string_view dosPath, std::string_view bytes) const;
    // Makes a host directory and its parents; returns its host path.
    std::string mkdir(std::string_view dosPath) const;
    // The bytes of a host file ("" when it is missing; see exists).
    std::string read(std::string_view dosPath) const;
    bool exists(std::string_view dosPath) const;
    // Clears the owner's write bit (DOS read-only) of a host file.
    void makeReadOnly(std::string_view dosPath) const;
    // Maps the drive again with a capacity in bytes (like a floppy); its current directory stays.
    void limit(char letter, std::uint64_t capacity);

  private:
    std::map<char, std::string> dirs_;  // letter -> host directory
};
