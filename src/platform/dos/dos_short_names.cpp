// Short names of host entries, in the style DOS emulators on Linux give them: a host name that
// fits 8.3 and clashes with no other keeps its name (in upper case); a long name, or names that
// differ only in case, get "KAV-IN~1", "KAV-IN~2" in byte order. A name once given is kept for
// the run, so a current directory reported as C:\KAV-IN~2 always leads back to the entry it was
// said for, whatever appears beside it later.
#include <algorithm>
#include <set>
#include <string>

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace dos {

// Never destroyed, as the listings (ResetDos empties it).
std::map<std::string, ShortNameTable>& ShortNames = *new std::map<std::string, ShortNameTable>;

namespace {

inline constexpr int MaxTail = 999999;  // "~999999" still leaves one character of the base

// Characters a DOS short name may hold besides letters and digits; bytes above 0x7F are
// the code page's letters and pass too.
bool IsShortNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    // ASCII letters and digits, whatever the locale says of the others.
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A name DOS could hold as it is (case aside): one to eight characters, at most one dot, and
// one to three characters after it.
bool Fits83(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    return std::all_of(base.begin(), base.end(), IsShortNameChar) &&
           std::all_of(ext.begin(), ext.end(), IsShortNameChar);
}

// The characters of a name part a short name keeps: blanks and dots dropped, characters DOS
// refuses replaced by '_', letters raised.
std::string ShortNameChars(std::string_view part) {
    std::string out;
    for (const char c : part) {
        if (c == ' ' || c == '.') continue;
        out += IsShortNameChar(c) ? UpperDos(c) : '_';
    }
    return out;
}

// The first "BASE~N.EXT" free in the directory: not given to another entry and not the name
// of an entry that still has it.
template <typename InUse>
std::string NumberedName(std::string_view name, const ShortNameTable& table, InUse&& inUse) {
    while (!name.empty() && name.front() == '.')
        name.remove_prefix(1);  // ".profile" is PROFILE~1, not an empty base
    const std::size_t dot = name.rfind('.');
    std::string base = ShortNameChars(name.substr(0, dot));
    std::string ext =
        dot == std::string_view::npos ? std::string() : ShortNameChars(name.substr(dot + 1));
    if (base.empty()) base = "_";
    ext = ext.substr(0, 3);
    for (int n = 1; n <= MaxTail; ++n) {
        const std::string tail = "~" + std::to_string(n);
        std::string candidate = base.substr(0, 8 - tail.size()) + tail;
        if (!ext.empty()) candidate += "." + ext;
        if (table.taken.count(candidate) == 0 && !inUse(candidate)) return candidate;
    }
    return {};  // a million clashes: the entry stays without a short name
}

// An entry's short name given. The way back from it is kept only for a name that is not the
// entry's own in upper case: that one is found through the listing's index of upper cases.
void Put(NameMap<std::pmr::string>& map, std::string_view key, std::string_view value) {
    const auto at = map.find(key);
    if (at != map.end()) {
        at->second.assign(value);
    } else {
        map.emplace(key, value);
    }
}

void Give(ShortNameTable& table, std::string_view hostName, const std::string& shortName,
          const std::string& upper) {
    Put(table.byHostName, hostName, shortName);
    if (table.taken.find(shortName) == table.taken.end()) table.taken.emplace(shortName);
    if (shortName != upper) Put(table.byShortName, shortName, hostName);
}

// Gives short names to the entries of a listing that have none yet in table: hostNames[i] is
// said saidNames[i] in CP437.
void GiveShortNames(ShortNameTable& table, const std::vector<std::string>& hostNames,
                    const std::vector<std::string>& saidNames) {
    const bool allKnown = std::all_of(hostNames.begin(), hostNames.end(), [&](const auto& name) {
        return table.byHostName.count(name) != 0;
    });
    if (allKnown) return;  // the usual case: nothing new since the last look
    // How often each upper-case name occurs: two entries that differ only in case both clash.
    std::map<std::string, int> upperCount;
    std::set<std::string> namesInUse;
    for (const std::string& said : saidNames) {
        const std::string upper = UpperDos(said);
        ++upperCount[upper];
        namesInUse.insert(upper);
    }
    std::vector<std::size_t> numbered;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        if (table.byHostName.count(hostNames[i]) != 0) continue;
        const std::string upper = UpperDos(saidNames[i]);
        if (Fits83(saidNames[i]) && upperCount[upper] == 1 && table.taken.count(upper) == 0) {
            Give(table, hostNames[i], upper, upper);
        } else {
            numbered.push_back(i);
        }
    }
    // Numbers after the names that keep their own, so no numbered name takes one of those.
    for (const std::size_t i : numbered) {
        const std::string name = NumberedName(
            saidNames[i], table, [&](const std::string& n) { return namesInUse.count(n) != 0; });
        if (name.empty()) continue;
        Give(table, hostNames[i], name, UpperDos(saidNames[i]));
    }
}

}  // namespace

std::vector<std::string> ShortNamesOfListing(const std::vector<std::string>& names) {
    // Entries keyed by their place, so that repeated names stay apart, and taken in byte order
    // of their names, as a directory listing comes.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::string> keys, said;
    for (const std::size_t i : order) {
        keys.push_back(std::to_string(i));
        said.push_back(names[i]);
    }
    ShortNameTable table;
    GiveShortNames(table, keys, said);
    std::vector<std::string> shortNames(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto given = table.byHostName.find(std::to_string(i));
        if (given != table.byHostName.end()) shortNames[i] = given->second;
    }
    return shortNames;
}

std::optional<std::string> GivenShortName(const std::string& hostDir, const std::string& hostName) {
    if (const auto table = ShortNames.find(hostDir); table != ShortNames.end()) {
        const auto entry = table->second.byHostName.find(hostName);
        if (entry != table->second.byHostName.end()) return std::string(entry->second);
    }
    const auto listing = detail::Listings.find(hostDir);
    if (listing == detail::Listings.end()) return std::nullopt;
    const detail::KeySlot at = listing->second.byHost.find(hostName);
    if (at.count == 0) return std::nullopt;
    const detail::ListedEntry& entry = listing->second.entries[at.index];
    if (!entry.ownName) return std::nullopt;
    return UpperDos(entry.said);
}

namespace detail {

void KeepOwnName(const std::string& hostDir, const ListedEntry& entry) {
    if (!entry.ownName) return;
    const std::string upper = UpperDos(entry.said);
    Give(ShortNames[hostDir], entry.host, upper, upper);
}

bool NoteOwnName(const std::string& hostDir, DirListing& listing, std::uint32_t index,
                 const DirListing* previous) {
    ShortNameTable& table = ShortNames[hostDir];
    ListedEntry& entry = listing.entries[index];
    if (entry.ownName || table.byHostName.find(entry.host) != table.byHostName.end()) return true;
    if (previous != nullptr) {
        const KeySlot was = previous->byHost.find(entry.host);
        if (was.count != 0 && previous->entries[was.index].ownName) {
            entry.ownName = true;
            return true;
        }
    }
    const std::string upper = UpperDos(entry.said);
    // As GiveShortNames would name it among the listing: it keeps its own name only when no
    // other entry has it in upper case and no entry was ever given it. The name is not
    // written in the table: while the entry is listed, the listing's upper-case index holds
    // it against every other entry's claim to it (no other may keep it, no number takes it).
    const bool alone = listing.byUpper.find(upper).count <= 1;
    if (Fits83(entry.said) && alone && table.taken.find(upper) == table.taken.end()) {
        entry.ownName = true;
        return true;
    }
    return false;
}

void NumberEntry(const std::string& hostDir, DirListing& listing, std::uint32_t index) {
    ShortNameTable& table = ShortNames[hostDir];
    const ListedEntry& entry = listing.entries[index];
    const std::string upper = UpperDos(entry.said);
    const std::string name = NumberedName(
        entry.said, table, [&](const std::string& n) { return listing.byUpper.has(n); });
    if (!name.empty()) Give(table, entry.host, name, upper);
}

void NoteShortName(const std::string& hostDir, DirListing& listing, std::uint32_t index,
                   const DirListing* previous) {
    if (!NoteOwnName(hostDir, listing, index, previous)) NumberEntry(hostDir, listing, index);
}

std::optional<std::string> ShortNameOf(const std::string& hostDir, const std::string& hostName) {
    if (auto name = GivenShortName(hostDir, hostName)) return name;
    (void)ListingOf(hostDir, -1);  // its reading names the entries that had no name yet
    if (auto name = GivenShortName(hostDir, hostName)) return name;
    // An entry the directory no longer lists (a current directory removed under the run) is
    // said by its plain cut.
    const std::optional<std::string> said = Utf8ToCp437(hostName);
    if (!said) return std::nullopt;
    return UpperDos(CutName83(*said));
}

}  // namespace detail

}  // namespace dos
