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

void Add(DirListing& listing, std::string_view host, std::string_view said) {
    const auto at = static_cast<std::uint32_t>(listing.entries.size());
    ListedEntry& entry = listing.entries.emplace_back(host, said);
    entry.saidIsHost = host == said;
    const std::string upper = UpperDos(said);
    entry.cutIsUpper = MatchKey(said) == upper;
    listing.byHost.insert(at);
    listing.byUpper.insert(at);
    if (!entry.saidIsHost) listing.bySaid.insert(at);
    if (!entry.cutIsUpper) listing.byCut.insert(at);
}

// The indexes an entry is in, by its flags.
void IndexesOf(DirListing& listing, const ListedEntry& entry, EntryIndex* (&into)[4],
               std::size_t& count) {
    count = 0;
    into[count++] = &listing.byHost;
    into[count++] = &listing.byUpper;
    if (!entry.saidIsHost) into[count++] = &listing.bySaid;
    if (!entry.cutIsUpper) into[count++] = &listing.byCut;
}

// FNV-1a over a key's bytes, mixed at the end so that the low bits, which pick the slot, hold
// every byte's influence.
struct KeyHash {
    std::uint32_t h = 2166136261u;
    void add(char c) { h = (h ^ static_cast<unsigned char>(c)) * 16777619u; }
    std::uint32_t value() const {
        std::uint32_t x = h;
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        x *= 0xC2B2AE35u;
        x ^= x >> 16;
        return x;
    }
};

std::uint32_t HashOfKey(std::string_view key) {
    KeyHash hash;
    for (const char c : key)
        hash.add(c);
    return hash.value();
}

inline constexpr std::uint32_t EmptySlot = 0xFFFFFFFFu;
inline constexpr std::uint32_t ErasedSlot = 0xFFFFFFFEu;

bool Load(DirListing& listing, const std::string& hostDir, int dirFd, const DirListing* previous) {
    // The names in one block, each ended by a NUL, as the directory gives them: no string per
    // name, and no sort (only the entries that get numbers need an order, see below).
    std::string names;
    std::size_t count = 0;
    if (!host::ListDirectoryAt(dirFd, names, count)) return false;
    listing.entries.reserve(count);
    // The other two hold only the entries whose keys differ (few, where names are ASCII and 8.3).
    listing.byHost.reserve(count);
    listing.byUpper.reserve(count);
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
        if (file.dropped || file.dir != hostDir || listing.byHost.has(file.name)) continue;
        const std::optional<std::string> said = Utf8ToCp437(file.name);
        if (said) Add(listing, file.name, *said);
    }
    // Entries gone since the last reading leave the names they kept to the table, before any
    // new entry is named.
    if (previous != nullptr) {
        for (const ListedEntry& entry : previous->entries) {
            if (entry.ownName && !listing.byHost.has(entry.host)) KeepOwnName(hostDir, entry);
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

std::uint32_t EntryIndex::hashOf(std::uint32_t entry) const {
    const std::pmr::string& said = (*entries_)[entry].said;
    switch (kind_) {
        case KeyOf::Host:
            return HashOfKey((*entries_)[entry].host);
        case KeyOf::Said:
            return HashOfKey(said);
        case KeyOf::Upper: {
            KeyHash hash;
            for (const char c : said)
                hash.add(UpperDos(c));
            return hash.value();
        }
        case KeyOf::Cut:
            break;
    }
    return HashOfKey(MatchKey(said));
}

bool EntryIndex::keyIs(std::uint32_t entry, std::string_view key) const {
    const std::pmr::string& said = (*entries_)[entry].said;
    switch (kind_) {
        case KeyOf::Host:
            return std::string_view((*entries_)[entry].host) == key;
        case KeyOf::Said:
            return std::string_view(said) == key;
        case KeyOf::Upper:
            if (said.size() != key.size()) return false;
            for (std::size_t i = 0; i < key.size(); ++i) {
                if (UpperDos(said[i]) != key[i]) return false;
            }
            return true;
        case KeyOf::Cut:
            break;
    }
    return MatchKey(said) == key;
}

void EntryIndex::rebuild(std::size_t capacity) {
    std::pmr::vector<Slot> old(capacity, Slot{0, EmptySlot}, slots_.get_allocator());
    old.swap(slots_);
    used_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == EmptySlot || slot.entry == ErasedSlot) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].entry != EmptySlot)
            i = (i + 1) & mask;
        slots_[i] = slot;
        ++used_;
    }
}

void EntryIndex::reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    if (capacity > slots_.size()) rebuild(capacity);
}

void EntryIndex::insert(std::uint32_t entry) {
    if (2 * (used_ + 1) > slots_.size()) rebuild(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::uint32_t hash = hashOf(entry);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != EmptySlot && slots_[i].entry != ErasedSlot)
        i = (i + 1) & mask;
    if (slots_[i].entry == EmptySlot) ++used_;
    slots_[i] = Slot{hash, entry};
}

void EntryIndex::erase(std::uint32_t entry) {
    renumber(entry, ErasedSlot);
}

void EntryIndex::renumber(std::uint32_t from, std::uint32_t to) {
    if (slots_.empty()) return;
    const std::uint32_t hash = hashOf(from);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].entry != EmptySlot; i = (i + 1) & mask) {
        if (slots_[i].entry == from) {
            slots_[i].entry = to;
            return;
        }
    }
}

KeySlot EntryIndex::find(std::string_view key) const {
    KeySlot found;
    if (slots_.empty()) return found;
    const std::uint32_t hash = HashOfKey(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].entry != EmptySlot; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == ErasedSlot || slot.hash != hash || !keyIs(slot.entry, key)) continue;
        if (found.count++ == 0) found.index = slot.entry;
    }
    return found;
}

KeySlot DirListing::FindSaid(std::string_view key) const {
    KeySlot found = bySaid.find(key);
    // The entry named key whose CP437 form is that same name.
    const KeySlot host = byHost.find(key);
    if (host.count != 0 && entries[host.index].saidIsHost && found.count++ == 0)
        found.index = host.index;
    return found;
}

KeySlot DirListing::FindCut(std::string_view key) const {
    KeySlot found = byCut.find(key);
    // The entries whose upper case is key and is their cut as well: entries of one upper case
    // share their cut, so the first one tells for all.
    const KeySlot upper = byUpper.find(key);
    if (upper.count != 0 && entries[upper.index].cutIsUpper) {
        if (found.count == 0) found.index = upper.index;
        found.count += upper.count;
    }
    return found;
}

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
    if (!listing.byHost.has(hostName)) {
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
    const KeySlot at = listing.byHost.find(hostName);
    if (at.count != 0) {
        const std::uint32_t index = at.index;
        const ListedEntry& entry = listing.entries[index];
        KeepOwnName(hostDir, entry);  // the listing forgets it: the table remembers
        // Another entry that shares one of its keys: the listing is read again, as before
        // these indexes could tell the entries of a key apart.
        if (listing.FindSaid(entry.said).count > 1 ||
            listing.byUpper.find(UpperDos(entry.said)).count > 1 ||
            listing.FindCut(MatchKey(entry.said)).count > 1) {
            listing.fresh = false;
            return;
        }
        EntryIndex* indexes[4] = {};
        std::size_t count = 0;
        IndexesOf(listing, entry, indexes, count);
        for (std::size_t i = 0; i < count; ++i)
            indexes[i]->erase(index);
        const auto last = static_cast<std::uint32_t>(listing.entries.size() - 1);
        if (index != last) {
            IndexesOf(listing, listing.entries[last], indexes, count);
            for (std::size_t i = 0; i < count; ++i)
                indexes[i]->renumber(last, index);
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
            const KeySlot listed = listing.byHost.find(given->second);
            if (listed.count != 0) return listed.index;
        }
        const KeySlot slot = listing.byUpper.find(name);
        if (slot.count == 0) return std::nullopt;
        auto hasIt = [&](std::uint32_t i) {
            if (listing.entries[i].ownName) return UpperDos(listing.entries[i].said) == name;
            const auto given = table.byHostName.find(listing.entries[i].host);
            return given != table.byHostName.end() && std::string_view(given->second) == name;
        };
        if (slot.count == 1) {
            if (hasIt(slot.index)) return slot.index;
            return std::nullopt;
        }
        // Entries that differ only in case (rare): one of them may have kept its own name.
        for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
            if (UpperDos(listing.entries[i].said) == name && hasIt(i)) return i;
        }
        return std::nullopt;
    };
    auto only = [&](const EntryIndex& index, std::string_view key) -> std::optional<std::uint32_t> {
        const KeySlot slot = index.find(key);
        if (slot.count != 1) return std::nullopt;
        return slot.index;
    };
    const std::string wanted = UpperDos(dosName);
    std::string wantedShort = wanted;
    if (wantedShort.size() > 1 && wantedShort.back() == '.') wantedShort.pop_back();
    if (const auto m = byShort(wantedShort)) return &listing.entries[*m].host;
    if (const KeySlot said = listing.FindSaid(dosName); said.count == 1)
        return &listing.entries[said.index].host;
    if (listing.byUpper.has(wanted)) {
        const auto m = only(listing.byUpper, wanted);
        if (!m) return nullptr;
        return &listing.entries[*m].host;
    }
    // The entries whose cut, or whose short name, is the name's cut: exactly one, or none.
    const std::string wantedCut = MatchKey(dosName);
    const KeySlot cut = listing.FindCut(wantedCut);
    const std::uint32_t byCut = cut.count;
    const auto shortOne = byShort(wantedCut);
    const bool shortIsOther = shortOne && MatchKey(listing.entries[*shortOne].said) != wantedCut;
    if (byCut + (shortIsOther ? 1 : 0) != 1) return nullptr;
    return &listing.entries[byCut == 1 ? cut.index : *shortOne].host;
}

}  // namespace dos::detail
