// The directory cache of the DOS stand-in: each host directory's entries and their DOS names,
// read once and kept, and the descriptors every name is resolved through (below each drive's
// root, never off it). A listing is trusted as long as the directory it was read from is the
// same one with the same change and modification times; the stand-in's own creations and
// deletions change it in place, and every key wait makes it be read again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace dos::detail {

// Never destroyed: releasing a large directory's nodes one by one at the process's end cost as
// much as reading it (ResetDos empties it).
std::map<std::string, DirListing>& Listings = *new std::map<std::string, DirListing>;
std::vector<UnnamedFile> Unnamed;

HostFd& HostFd::operator=(HostFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        owned_ = other.owned_;
        other.fd_ = -1;
    }
    return *this;
}

void HostFd::reset() {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
}

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The listing describes the directory as it stands now.
bool StillHolds(const DirListing& listing, const struct stat& st) {
    return listing.fresh && listing.dev == st.st_dev && listing.ino == st.st_ino &&
           SameTime(listing.ctim, st.st_ctim) && SameTime(listing.mtim, st.st_mtim);
}

void TakeTimes(DirListing& listing, const struct stat& st) {
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.ctim = st.st_ctim;
    listing.mtim = st.st_mtim;
}

void AddKey(NameIndex<KeySlot>& index, std::string_view key, std::uint32_t at) {
    // One hashing: the node is made and dropped again when the key is there already (rare).
    KeySlot& slot = index.emplace(key, KeySlot{}).first->second;
    if (slot.count++ == 0) slot.index = at;
}

void Add(DirListing& listing, std::string_view host, std::string_view said) {
    const auto at = static_cast<std::uint32_t>(listing.entries.size());
    const ListedEntry& entry = listing.entries.emplace_back(host, said);
    listing.byHost.emplace(entry.host, at);
    AddKey(listing.bySaid, entry.said, at);
    AddKey(listing.byUpper, UpperDos(entry.said), at);
    AddKey(listing.byCut, MatchKey(entry.said), at);
}

// One entry's keys gone. False when another entry shares one of them: which one remains is
// not known without a look at them all, so the caller reads the directory again.
bool DropKey(NameIndex<KeySlot>& index, std::string_view key) {
    const auto slot = index.find(key);
    if (slot == index.end()) return true;
    if (slot->second.count > 1) return false;
    index.erase(slot);
    return true;
}

// The entry at index moved to index to: every key that named it names the new place.
void Renumber(DirListing& listing, std::uint32_t from, std::uint32_t to) {
    const ListedEntry& entry = listing.entries[from];
    listing.byHost.find(entry.host)->second = to;
    const std::string upper = UpperDos(entry.said);
    const std::string cut = MatchKey(entry.said);
    const std::pair<NameIndex<KeySlot>*, std::string_view> keys[] = {
        {&listing.bySaid, entry.said}, {&listing.byUpper, upper}, {&listing.byCut, cut}};
    for (const auto& [index, key] : keys) {
        const auto slot = index->find(key);
        if (slot != index->end() && slot->second.index == from) slot->second.index = to;
    }
}

bool Load(DirListing& listing, const std::string& hostDir, int dirFd, const DirListing* previous) {
    // The names in one block, each ended by a NUL, as the directory gives them: no string per
    // name, and no sort (only the entries that get numbers need an order, see below).
    std::string names;
    std::size_t count = 0;
    if (!host::ListDirectoryAt(dirFd, names, count)) return false;
    listing.entries.reserve(count);
    for (auto* index : {&listing.bySaid, &listing.byUpper, &listing.byCut})
        index->reserve(count);
    listing.byHost.reserve(count);
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        const std::string_view name(names.data() + at, end - at);
        at = end + 1;
        const std::optional<std::string> said = Utf8ToCp437(name);
        if (!said) continue;
        Add(listing, name, *said);
    }
    const auto listed = static_cast<std::uint32_t>(listing.entries.size());
    names = std::string();
    // The files made unnamed here are there for DOS, though not yet for the host.
    for (const UnnamedFile& file : Unnamed) {
        if (file.dropped || file.dir != hostDir ||
            listing.byHost.find(file.name) != listing.byHost.end())
            continue;
        const std::optional<std::string> said = Utf8ToCp437(file.name);
        if (said) Add(listing, file.name, *said);
    }
    // Entries gone since the last reading leave the names they kept to the table, before any
    // new entry is named.
    if (previous != nullptr) {
        for (const ListedEntry& entry : previous->entries) {
            if (entry.ownName && listing.byHost.find(entry.host) == listing.byHost.end())
                KeepOwnName(hostDir, entry);
        }
    }
    // Short names for the entries that have none yet, each one seen among all the others (see
    // NoteShortName). Whether an entry keeps its own name depends on no other's short name
    // (numbers never take a listed name), so only the numbered ones are taken in order: the
    // host's entries in byte order of their names, as a listing comes, then the unnamed files.
    std::vector<std::uint32_t> numbered;
    for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
        if (!NoteOwnName(hostDir, listing, i, previous)) numbered.push_back(i);
    }
    const auto firstUnnamed = std::partition_point(numbered.begin(), numbered.end(),
                                                   [&](std::uint32_t i) { return i < listed; });
    std::sort(numbered.begin(), firstUnnamed, [&](std::uint32_t a, std::uint32_t b) {
        return listing.entries[a].host < listing.entries[b].host;
    });
    for (const std::uint32_t i : numbered)
        NumberEntry(hostDir, listing, i);
    listing.fresh = true;
    return true;
}

// The listing's times taken from the directory after the stand-in's own change of it.
void Retime(DirListing& listing, int dirFd, const std::string& hostDir) {
    struct stat st {};
    const int result = dirFd >= 0 ? host::FStat(dirFd, st) : host::Stat(hostDir, st);
    if (result != 0) {
        listing.fresh = false;
        return;
    }
    TakeTimes(listing, st);
}

}  // namespace

void JoinHostInto(std::string& path, const std::string& root,
                  const std::vector<std::string>& components, std::size_t count) {
    path = root;
    for (std::size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += components[i];
    }
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& components,
                     std::size_t count) {
    std::string path;
    JoinHostInto(path, root, components, count);
    return path;
}

std::string MatchKey(std::string_view name) {
    std::string key = UpperDos(CutName83(name));
    if (key.size() > 1 && key.back() == '.' && key != "..") key.pop_back();
    return key;
}

DirListing* ListingOf(const std::string& hostDir, int dirFd) {
    HostFd byPath;
    if (dirFd < 0) {
        byPath = HostFd(host::Open(hostDir, O_PATH | O_DIRECTORY));
        if (byPath.get() < 0) return nullptr;
        dirFd = byPath.get();
    }
    struct stat st {};
    if (host::FStat(dirFd, st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto found = Listings.find(hostDir);
    if (found != Listings.end() && StillHolds(found->second, st)) return &found->second;
    // Read anew into a new listing, whose arena holds nothing of the last reading; the last
    // one stays until then, for the names its entries were given.
    std::map<std::string, DirListing>::node_type last;
    if (found != Listings.end()) last = Listings.extract(found);
    const DirListing* previous = last.empty() ? nullptr : &last.mapped();
    DirListing& listing = Listings.try_emplace(hostDir).first->second;
    if (!Load(listing, hostDir, dirFd, previous)) {
        if (previous != nullptr) {
            for (const ListedEntry& entry : previous->entries)
                KeepOwnName(hostDir, entry);  // the table remembers what the listing kept
        }
        Listings.erase(hostDir);
        return nullptr;
    }
    TakeTimes(listing, st);
    return &listing;
}

void NoteCreated(const std::string& hostDir, int dirFd, const std::string& hostName,
                 bool dirChanged) {
    const auto found = Listings.find(hostDir);
    if (found == Listings.end() || !found->second.fresh) return;  // read in full when next used
    DirListing& listing = found->second;
    if (listing.byHost.find(hostName) == listing.byHost.end()) {
        const std::optional<std::string> said = Utf8ToCp437(hostName);
        if (said) {
            Add(listing, hostName, *said);
            NoteShortName(hostDir, listing, static_cast<std::uint32_t>(listing.entries.size() - 1));
        }
    }
    if (dirChanged) Retime(listing, dirFd, hostDir);
}

void NoteRemoved(const std::string& hostDir, int dirFd, const std::string& hostName) {
    const auto found = Listings.find(hostDir);
    if (found == Listings.end() || !found->second.fresh) return;
    DirListing& listing = found->second;
    const auto at = listing.byHost.find(hostName);
    if (at != listing.byHost.end()) {
        const std::uint32_t index = at->second;
        const ListedEntry& entry = listing.entries[index];
        KeepOwnName(hostDir, entry);  // the listing forgets it: the table remembers
        // Every index loses the entry's key, whatever the others say.
        const bool saidAlone = DropKey(listing.bySaid, entry.said);
        const bool upperAlone = DropKey(listing.byUpper, UpperDos(entry.said));
        const bool cutAlone = DropKey(listing.byCut, MatchKey(entry.said));
        if (!saidAlone || !upperAlone || !cutAlone) {
            listing.fresh = false;
            return;
        }
        listing.byHost.erase(at);
        const auto last = static_cast<std::uint32_t>(listing.entries.size() - 1);
        if (index != last) {
            Renumber(listing, last, index);
            listing.entries[index] = std::move(listing.entries[last]);
        }
        listing.entries.pop_back();
    }
    Retime(listing, dirFd, hostDir);
}

void ForgetListings() {
    for (auto& [dir, listing] : Listings)
        listing.fresh = false;
}

void ForgetListing(const std::string& hostDir) {
    const auto found = Listings.find(hostDir);
    if (found != Listings.end()) found->second.fresh = false;
}

UnnamedFile* UnnamedAt(const std::string& hostDir, const std::string& hostName) {
    for (UnnamedFile& file : Unnamed) {
        if (!file.dropped && file.dir == hostDir && file.name == hostName) return &file;
    }
    return nullptr;
}

UnnamedFile* UnnamedOf(int fd) {
    for (UnnamedFile& file : Unnamed) {
        if (file.fd == fd) return &file;
    }
    return nullptr;
}

int RootOf(std::uint8_t drive) {
    DriveState& state = Drives[drive];
    struct stat st {};
    if (host::Stat(state.hostDir, st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if (state.rootFd >= 0 && state.rootDev == st.st_dev && state.rootIno == st.st_ino)
        return state.rootFd;
    // First use, or another directory stands at the root's path now (the disk was changed).
    if (state.rootFd >= 0) ::close(state.rootFd);
    state.rootFd = host::Open(state.hostDir, O_PATH | O_DIRECTORY);
    if (state.rootFd < 0 || host::FStat(state.rootFd, st) != 0) {
        if (state.rootFd >= 0) ::close(state.rootFd);
        state.rootFd = -1;
        return -1;
    }
    state.rootDev = st.st_dev;
    state.rootIno = st.st_ino;
    return state.rootFd;
}

HostFd OpenDirBelow(std::uint8_t drive, const std::vector<std::string>& components,
                    std::size_t count) {
    // The root checked by the operation's own CheckDrive, or at the drive's mapping: held.
    const int root = Drives[drive].rootFd >= 0 ? Drives[drive].rootFd : RootOf(drive);
    if (root < 0) return HostFd();
    if (count == 0) return HostFd(root, false);
    std::string relative;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) relative += '/';
        relative += components[i];
    }
    return HostFd(host::OpenBeneath(root, relative));
}

const std::pmr::string* MatchInListing(const DirListing& listing, const std::string& hostDir,
                                       std::string_view dosName) {
    const ShortNameTable& table = ShortNames[hostDir];
    // The listed entry whose short name is name, if any (short names are unique in a table):
    // a numbered one, or an entry whose own name in upper case it is.
    auto byShort = [&](const std::string& name) -> std::optional<std::uint32_t> {
        if (const auto given = table.byShortName.find(name); given != table.byShortName.end()) {
            const auto listed = listing.byHost.find(given->second);
            if (listed != listing.byHost.end()) return listed->second;
        }
        const auto slot = listing.byUpper.find(name);
        if (slot == listing.byUpper.end()) return std::nullopt;
        auto hasIt = [&](std::uint32_t i) {
            if (listing.entries[i].ownName) return UpperDos(listing.entries[i].said) == name;
            const auto given = table.byHostName.find(listing.entries[i].host);
            return given != table.byHostName.end() && std::string_view(given->second) == name;
        };
        if (slot->second.count == 1) {
            if (hasIt(slot->second.index)) return slot->second.index;
            return std::nullopt;
        }
        // Entries that differ only in case (rare): one of them may have kept its own name.
        for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
            if (UpperDos(listing.entries[i].said) == name && hasIt(i)) return i;
        }
        return std::nullopt;
    };
    auto only = [&](const NameIndex<KeySlot>& index,
                    std::string_view key) -> std::optional<std::uint32_t> {
        const auto slot = index.find(key);
        if (slot == index.end() || slot->second.count != 1) return std::nullopt;
        return slot->second.index;
    };
    const std::string wanted = UpperDos(dosName);
    std::string wantedShort = wanted;
    if (wantedShort.size() > 1 && wantedShort.back() == '.') wantedShort.pop_back();
    if (const auto m = byShort(wantedShort)) return &listing.entries[*m].host;
    if (const auto m = only(listing.bySaid, dosName)) return &listing.entries[*m].host;
    if (listing.byUpper.find(wanted) != listing.byUpper.end()) {
        const auto m = only(listing.byUpper, wanted);
        if (!m) return nullptr;
        return &listing.entries[*m].host;
    }
    // The entries whose cut, or whose short name, is the name's cut: exactly one, or none.
    const std::string wantedCut = MatchKey(dosName);
    const auto cut = listing.byCut.find(wantedCut);
    const std::uint32_t byCut = cut == listing.byCut.end() ? 0 : cut->second.count;
    const auto shortOne = byShort(wantedCut);
    const bool shortIsOther = shortOne && MatchKey(listing.entries[*shortOne].said) != wantedCut;
    if (byCut + (shortIsOther ? 1 : 0) != 1) return nullptr;
    return &listing.entries[byCut == 1 ? cut->second.index : *shortOne].host;
}

}  // namespace dos::detail
