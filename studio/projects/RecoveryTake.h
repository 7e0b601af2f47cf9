#pragma once
// What a recovery copy takes from the package its project was last saved to or opened from: the
// files that had not changed since, which the copy names by path, size and SHA-512 instead of
// holding them (ProjectIO::writeRecovery).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace studio {

struct RecoveryTake {
    std::filesystem::path package;  // the saved package the copy names; empty: the copy holds every file
    std::size_t files = 0;          // how many files the copy names there
    std::uint64_t bytes = 0;        // the bytes of those files
    // Why the package gives none of them ("is gone", "cannot be read (<reason>)", "is no longer a
    // package this studio reads (<reason>)"); empty when it gives some or all.
    std::string problem;
    // The files named that neither the package nor its backups hold as the copy names them, by
    // path; the copy restores without them.
    std::vector<std::string> missing;
    // The record that names them cannot be read: which files the copy lacks cannot be told.
    bool recordDamaged = false;

    // Every file the copy names can be taken: the copy is whole.
    bool whole() const { return missing.empty() && !recordDamaged; }

    // What the recovery screen and the Output panel say of a copy that is not whole: "<package>
    // is gone; 2 of the 5 files the copy takes from it cannot be recovered: a.png, b.bin". Empty
    // for a whole copy.
    std::string notWholeText() const;
};

}  // namespace studio
