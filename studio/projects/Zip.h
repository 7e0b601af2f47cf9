#pragma once
// ZIP archives of package file maps: the bundles the studio uploads and the sources it downloads.

#include <map>
#include <string>
#include <string_view>

namespace studio {

class Zip {
public:
    // Writes `files` (path -> bytes) as an archive of stored entries in path order, with a zip64
    // end record past 65535 files. At most 100000 files and 2 GiB of data, every path safe. True
    // with the archive in `archive`; false with `error` set and `archive` unchanged.
    static bool write(const std::map<std::string, std::string>& files, std::string& archive, std::string& error);

    // Reads an archive of stored or deflated entries (folder entries are passed over, data
    // descriptors and a zip64 end record are understood) into `files`; when every file sits under
    // one top folder holding "place.json", that folder is taken off the paths. Refuses more than
    // 100000 entries, more than 2 GiB of data, unsafe or repeated paths, encryption, zip64 entry
    // sizes and damaged data. False with `files` empty and `error` beginning "invalid zip: ".
    static bool read(std::string_view archive, std::map<std::string, std::string>& files, std::string& error);

    // True for 1 to 512 bytes of "/"-separated parts, none empty, "." or "..", with no "\", ":" or
    // byte below 0x20 anywhere (UTF-8 is allowed).
    static bool isSafePath(std::string_view path);
};

}  // namespace studio
