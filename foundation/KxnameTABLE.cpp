#include "foundation/KxnameTABLE.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "foundation/KxbinSTREAM.h"

namespace
{

constexpr int32_t kPermanentStep = 64;
constexpr int32_t kOnDemandStep = 2;
constexpr size_t kCutFrom = 511; // names this long or longer are cut to 510 characters

// The text before its first zero unit, as C-string callers would see it.
std::u16string_view Cut(std::u16string_view text) noexcept
{
    const size_t z = text.find(u'\0');
    return z == std::u16string_view::npos ? text : text.substr(0, z);
}

bool DigitP(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

size_t DecimalLength(uint32_t n) noexcept
{
    size_t len = 1;
    while (n >= 10) {
        n /= 10;
        ++len;
    }
    return len;
}

std::u16string Decimal(uint32_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Base and number make a full name that splits back into the same base and number. A base that
// is empty or ends in a digit runs into its number ("Part1" and 5 make "Part15", which is "Part"
// and 15), a bare base must not end in a number of its own, and nothing may be cut.
bool ReadsBackP(std::u16string_view base, uint32_t number) noexcept
{
    if (number == kKxNoNameNumber) {
        const KxnameSPLIT s = KxSplitName(base);
        return s.number == kKxNoNameNumber && s.baseLength == base.size();
    }
    return !base.empty() && !DigitP(base.back()) && base.size() + DecimalLength(number) <= kKxNameMaxChars;
}

// The longest base that still takes any number without being cut.
constexpr size_t kNumberedBaseChars = kKxNameMaxChars - 5;

} // namespace

// ---- numbers of an entry --------------------------------------------------------------------

namespace
{
// The dense array may reach this many slots beyond twice the entities held.
constexpr int32_t kDenseSlack = 64;
} // namespace

KxdbENTITY* KxnameNUMBERS::operator[](int32_t i) const noexcept
{
    if (i < 0)
        return nullptr;
    if (i < dense.Count())
        return dense[i];
    const auto it = far.find(i);
    return it == far.end() ? nullptr : it->second;
}

void KxnameNUMBERS::Set(int32_t i, KxdbENTITY* entity)
{
    if (i < 0 || !entity)
        return;
    if (i < dense.Count()) {
        if (!dense[i])
            ++used;
        dense[i] = entity;
        return;
    }
    // Past the dense part: widen it only as far as the entities held justify.
    const int64_t limit = std::max<int64_t>(dense.Capacity(), 2 * int64_t(used) + kDenseSlack);
    if (i >= limit) {
        if (far.insert_or_assign(i, entity).second)
            ++used;
        return;
    }
    if (i >= dense.Capacity())
        dense.GrowZeroed(i);
    const int32_t from = dense.Count();
    for (int32_t k = from; k <= i; ++k)
        dense[k] = nullptr;
    dense.SetCount(i + 1);
    // Numbers kept aside that now fall inside the dense part move into it.
    while (!far.empty() && far.begin()->first <= i) {
        dense[far.begin()->first] = far.begin()->second;
        far.erase(far.begin());
    }
    if (!dense[i])
        ++used;
    dense[i] = entity;
}

void KxnameNUMBERS::Clear(int32_t i) noexcept
{
    if (i < 0)
        return;
    if (i < dense.Count()) {
        if (dense[i])
            --used;
        dense[i] = nullptr;
    } else if (far.erase(i)) {
        --used;
    }
    if (far.empty())
        dense.TrimNullTail();
}

// ---- entries --------------------------------------------------------------------------------

KxdbTXTelmt::KxdbTXTelmt(std::u16string_view baseText, int32_t pos)
    : base(baseText), position(pos), numbered(pos >= 0 ? kPermanentStep : kOnDemandStep)
{
}

int32_t KxdbTXTelmt::FirstGrowStep() const noexcept
{
    return PermanentP() ? kPermanentStep : kOnDemandStep;
}

bool KxdbTXTelmt::SameTextP(std::u16string_view text) const noexcept
{
    return text.data() != nullptr && base == text;
}

KxdbTXTelmt* KxdbTXTelmt::AppendNew(KxgenLIST<KxdbTXTelmt>& bucket, std::u16string_view baseText, int32_t pos)
{
    return bucket.Append(KxdbTXTelmt(baseText, pos));
}

KxdbTXTelmt* KxdbTXTelmt::RemoveNode(KxgenLIST<KxdbTXTelmt>& bucket, KxdbTXTelmt* entry)
{
    return bucket.RemoveNode(entry);
}

int KxBucketPosition(const KxgenLIST<KxdbTXTelmt>& bucket, const KxdbTXTelmt* entry) noexcept
{
    const KxdbTXTelmt* head = bucket.Head();
    if (!head || !entry)
        return -1;
    int k = 0;
    const KxdbTXTelmt* p = head;
    do {
        if (p == entry)
            return k;
        ++k;
        p = p->next;
    } while (p && p != head);
    return -1;
}

// ---- hashing and splitting ------------------------------------------------------------------

int KxNameHash(std::u16string_view text) noexcept
{
    static constexpr int kShift[9] = {0, 1, 2, 5, 7, 10, 10, 11, 11};
    uint32_t h = 0;
    for (const char16_t c : text)
        h = (static_cast<uint32_t>(c) - 32u) ^ (h * 37u);
    const size_t n = text.size();
    const int s = n <= 8 ? kShift[n] : 12;
    return static_cast<int>((h >> s) & 127u);
}

KxnameSPLIT KxSplitName(std::u16string_view fullName) noexcept
{
    const std::u16string_view t = Cut(fullName);
    const size_t len = t.size();
    KxnameSPLIT split{len, kKxNoNameNumber};
    if (len == 0)
        return split;

    size_t first = len;
    while (first > 0 && DigitP(t[first - 1]))
        --first;
    if (first < len && first > 0) {
        // Leading zeros vanish; more than five significant digits is 49999 or more anyway.
        size_t p = first;
        while (p < len && t[p] == u'0')
            ++p;
        uint32_t value = 0;
        if (len - p <= 5) {
            for (; p < len; ++p)
                value = value * 10 + static_cast<uint32_t>(t[p] - u'0');
        } else {
            value = kKxNoNameNumber;
        }
        if (value < kKxNoNameNumber) {
            split.number = value;
            split.baseLength = first;
        }
    }

    if (len >= kCutFrom) {
        if (split.number == kKxNoNameNumber)
            split.baseLength = kKxNameMaxChars;
        else
            split.baseLength = std::min(split.baseLength, kKxNameMaxChars - DecimalLength(split.number));
    }
    return split;
}

// ---- names as stored ------------------------------------------------------------------------

bool KxnameREC::Write(KxbinWRITER& out) const
{
    return base.Write(out) && out.WriteI32(number);
}

bool KxnameREC::Read(KxbinREADER& in)
{
    Kxwstr text;
    int32_t n = 0;
    if (!text.Read(in) || !in.ReadI32(n))
        return false;
    if (n < 0 || n > static_cast<int32_t>(kKxNoNameNumber)) {
        in.Fail();
        return false;
    }
    base = std::move(text);
    number = n;
    return true;
}

// ---- registrations --------------------------------------------------------------------------

std::u16string KxnameREF::FullName() const
{
    if (!entry)
        return {};
    std::u16string name = entry->base;
    if (number != kKxNoNameNumber)
        name += Decimal(number);
    return name;
}

const char* KxnameREF::NarrowName() const
{
    // Per-call scratch: the answer of the last call on this thread.
    thread_local std::array<char, kKxNameBufferChars> narrow{};
    std::u16string name = FullName();
    if (name.size() > narrow.size() - 1)
        name.resize(narrow.size() - 1);
    KxWideToMb(name.c_str(), narrow.data(), static_cast<int>(narrow.size()));
    return narrow.data();
}

KxnameREC KxnameREF::NameRec() const
{
    KxnameREC rec;
    if (entry)
        rec.base = Kxwstr(std::u16string_view(entry->base));
    rec.number = static_cast<int32_t>(number);
    return rec;
}

// ---- the table ------------------------------------------------------------------------------

KxnameTABLE::KxnameTABLE(std::span<const char16_t* const> baseNames)
    : buckets(std::make_unique<KxgenLIST<KxdbTXTelmt>[]>(kKxNameBuckets))
{
    for (const char16_t* name : baseNames) {
        const std::u16string_view base = name ? std::u16string_view(name) : std::u16string_view();
        if (base == u"NoType")
            break;
        if (base.empty())
            continue;
        auto& bucket = Bucket(KxNameHash(base));
        KxdbTXTelmt::AppendNew(bucket, base, bucket.Length());
    }
}

int KxnameTABLE::FindEntry(std::u16string_view base, KxdbTXTelmt*& entry) const
{
    const int b = KxNameHash(base);
    entry = nullptr;
    const KxdbTXTelmt* head = Bucket(b).Head();
    if (!head)
        return b;
    KxdbTXTelmt* p = const_cast<KxdbTXTelmt*>(head);
    do {
        if (p->SameTextP(base)) {
            entry = p;
            break;
        }
        p = p->next;
    } while (p && p != head);
    return b;
}

KxdbENTITY* KxnameTABLE::FindByNumber(std::u16string_view base, uint32_t number) const
{
    KxdbTXTelmt* e = nullptr;
    FindEntry(Cut(base), e);
    if (!e)
        return nullptr;
    if (number == kKxNoNameNumber)
        return e->single;
    if (number < static_cast<uint32_t>(std::max(e->numbered.Count(), 0)))
        return e->numbered[static_cast<int32_t>(number)];
    return nullptr;
}

KxdbENTITY* KxnameTABLE::Find(std::u16string_view fullName) const
{
    const std::u16string_view name = Cut(fullName);
    const KxnameSPLIT s = KxSplitName(name);
    if (KxdbENTITY* e = FindByNumber(name.substr(0, s.baseLength), s.number))
        return e;
    return s.number == kKxNoNameNumber ? FindPastNoNumber(name) : nullptr;
}

KxdbENTITY* KxnameTABLE::FindPastNoNumber(std::u16string_view name) const
{
    // A trailing number past 49999 reads as part of the base; AddName hands such numbers out to
    // bases that have used up the ones below, and this finds them back.
    size_t first = name.size();
    while (first > 0 && DigitP(name[first - 1]))
        --first;
    if (first == 0 || first == name.size())
        return nullptr;
    int64_t value = 0;
    for (size_t p = first; p < name.size() && value <= kKxLastNameNumber; ++p)
        value = value * 10 + (name[p] - u'0');
    if (value <= static_cast<int64_t>(kKxNoNameNumber) || value > kKxLastNameNumber)
        return nullptr;
    return FindByNumber(name.substr(0, first), static_cast<uint32_t>(value));
}

bool KxnameTABLE::NameUsedP(std::u16string_view fullName) const
{
    if (Cut(fullName).empty())
        return true;
    return Find(fullName) != nullptr;
}

KxdbTXTelmt* KxnameTABLE::Entry(std::u16string_view base, bool make)
{
    KxdbTXTelmt* e = nullptr;
    const int b = FindEntry(base, e);
    if (!e && make)
        e = KxdbTXTelmt::AppendNew(Bucket(b), base, -1);
    return e;
}

std::unique_ptr<KxnameREF> KxnameTABLE::Register(KxdbTXTelmt* entry, uint32_t number, KxdbENTITY* entity)
{
    if (number == kKxNoNameNumber) {
        entry->single = entity;
    } else {
        entry->numbered.Set(static_cast<int32_t>(number), entity);
    }
    auto ref = std::make_unique<KxnameREF>();
    ref->table = this;
    ref->number = number;
    ref->entry = entry;
    return ref;
}

std::unique_ptr<KxnameREF> KxnameTABLE::AddNumbered(std::u16string_view base, uint32_t number,
                                                    KxdbENTITY* entity)
{
    if (number > kKxNoNameNumber || !entity || !ReadsBackP(Cut(base), number))
        return nullptr;
    // A bare name that reads as a base numbered past 49999 is taken by that entity.
    if (number == kKxNoNameNumber && FindPastNoNumber(Cut(base)))
        return nullptr;
    KxdbTXTelmt* e = Entry(Cut(base), true);
    if (number == kKxNoNameNumber) {
        if (e->single)
            return nullptr;
    } else if (number < static_cast<uint32_t>(std::max(e->numbered.Count(), 0)) &&
               e->numbered[static_cast<int32_t>(number)]) {
        return nullptr;
    }
    return Register(e, number, entity);
}

std::unique_ptr<KxnameREF> KxnameTABLE::AddPastNoNumber(std::u16string_view base, uint32_t number,
                                                        KxdbENTITY* entity)
{
    if (number <= kKxNoNameNumber || number > static_cast<uint32_t>(kKxLastNameNumber) || !entity ||
        !ReadsBackP(Cut(base), number))
        return nullptr;
    const std::u16string text(Cut(base));
    if (FindByNumber(text + Decimal(number), kKxNoNameNumber))
        return nullptr;
    KxdbTXTelmt* e = Entry(text, true);
    if (number < static_cast<uint32_t>(std::max(e->numbered.Count(), 0)) &&
        e->numbered[static_cast<int32_t>(number)])
        return nullptr;
    return Register(e, number, entity);
}

std::unique_ptr<KxnameREF> KxnameTABLE::AddFullName(std::u16string_view fullName, KxdbENTITY* entity)
{
    const std::u16string_view name = Cut(fullName);
    const KxnameSPLIT s = KxSplitName(name);
    return AddNumbered(name.substr(0, s.baseLength), s.number, entity);
}

std::unique_ptr<KxnameREF> KxnameTABLE::AddName(std::u16string_view base, KxdbENTITY* entity)
{
    if (!entity)
        return nullptr;
    std::u16string text(Cut(base));
    // A longer base is cut so that it takes any number and every name handed out reads back.
    if (text.size() > kNumberedBaseChars)
        text.resize(kNumberedBaseChars);
    if (text.empty() || DigitP(text.back())) {
        // A base that is empty or ends in a digit would run into its numbers ("Part1" and 0 make
        // "Part10", which reads back as "Part" and 10). It names the entity as it stands while
        // that name is free; after that it is numbered as a unique name is: base, "_", number.
        if (auto ref = AddFullName(text, entity))
            return ref;
        text.resize(std::min(text.size(), kNumberedBaseChars - 1)); // room for the "_"
        Kxwstr unique{std::u16string_view(text)};
        MakeUniqueName(unique);
        if (auto ref = AddFullName(unique.View(), entity))
            return ref;
        text.push_back(u'_');
    }
    for (;;) {
        KxdbTXTelmt* e = nullptr;
        FindEntry(text, e);
        if (!e) {
            e = Entry(text, true);
            return Register(e, kKxNoNameNumber, entity);
        }
        const uint32_t number = NextNumber(*e);
        if (number != kKxNoNameNumber)
            return Register(e, number, entity);
        text.push_back(u'_'); // every number of this base is taken
    }
}

uint32_t KxnameTABLE::NextNumber(const KxdbTXTelmt& entry) const
{
    // The numbered count, in constant time. 49999 means "no number": a base that reaches it goes
    // on with 50000 (the slot of 49999 stays free). Past it a number whose full name some entity
    // already holds as a bare name is passed over, so that no two entities share a name.
    const int32_t count = std::max(entry.numbered.Count(), 0);
    if (count < static_cast<int32_t>(kKxNoNameNumber))
        return static_cast<uint32_t>(count);
    int64_t n = std::max<int64_t>(count, kKxNoNameNumber + 1);
    while (n <= kKxLastNameNumber &&
           FindByNumber(entry.base + Decimal(static_cast<uint32_t>(n)), kKxNoNameNumber))
        ++n;
    return n <= kKxLastNameNumber ? static_cast<uint32_t>(n) : kKxNoNameNumber;
}

void KxnameTABLE::MakeUniqueName(Kxwstr& text) const
{
    std::u16string t(text.View());
    if (t.empty() || t.back() != u'_')
        t.push_back(u'_');
    for (;;) {
        KxdbTXTelmt* e = nullptr;
        FindEntry(t, e);
        if (!e) {
            t += Decimal(1);
            break;
        }
        const int32_t count = std::max(e->numbered.Count(), 0);
        if (count < static_cast<int32_t>(kKxNoNameNumber)) {
            t += Decimal(static_cast<uint32_t>(count));
            break;
        }
        // Every number of this base below 49999 up to the count is handed out: take the lowest
        // free one, or go on with one more "_".
        int32_t freeNumber = -1;
        for (int32_t i = 0; i < static_cast<int32_t>(kKxNoNameNumber); ++i)
            if (!e->numbered[i]) {
                freeNumber = i;
                break;
            }
        if (freeNumber >= 0) {
            t += Decimal(static_cast<uint32_t>(freeNumber));
            break;
        }
        t.push_back(u'_');
    }
    text = Kxwstr(std::u16string_view(t));
}

bool KxnameTABLE::RemoveName(const KxnameREF& ref)
{
    KxdbTXTelmt* e = ref.entry;
    if (ref.table != this || !e)
        return false;
    if (ref.number == kKxNoNameNumber) {
        e->single = nullptr;
    } else if (ref.number < static_cast<uint32_t>(std::max(e->numbered.Count(), 0))) {
        e->numbered.Clear(static_cast<int32_t>(ref.number));
    }
    if (!e->PermanentP() && e->UnusedP())
        RemoveEntry(KxNameHash(e->base), e);
    return true;
}

bool KxnameTABLE::RemoveEntry(int bucket, KxdbTXTelmt* entry)
{
    if (bucket < 0 || bucket >= kKxNameBuckets)
        return false;
    auto& ring = Bucket(bucket);
    if (KxBucketPosition(ring, entry) < 0)
        return false;
    KxdbTXTelmt::RemoveNode(ring, entry);
    return true;
}

void KxnameTABLE::MergeInto(KxnameTABLE& target, KxnameSLOTfn slotOf)
{
    if (&target == this || !slotOf)
        return;
    struct Named {
        KxdbENTITY* entity;
        std::u16string base;
        uint32_t number;
    };
    // Collected first: removing the old registrations frees on-demand entries on the way.
    std::vector<Named> all;
    ForEachNamed([&](KxdbENTITY* entity, const KxdbTXTelmt& e, uint32_t number) {
        all.push_back({entity, e.base, number});
    });
    for (const Named& n : all) {
        std::unique_ptr<KxnameREF> fresh = target.AddNumbered(n.base, n.number, n.entity);
        if (!fresh)
            fresh = target.AddName(n.base, n.entity);
        std::unique_ptr<KxnameREF>& slot = slotOf(n.entity);
        if (slot && slot->table)
            slot->table->RemoveName(*slot);
        slot = std::move(fresh);
    }
    target.counter = counter;
}

// ---- sharing among threads -------------------------------------------------------------------

KxnameTABLE::SHARED::SHARED(KxnameTABLE& table) : table_(table)
{
    std::lock_guard lk(table_.shareLock_);
    ++table_.shared_;
}

KxnameTABLE::SHARED::~SHARED()
{
    std::lock_guard lk(table_.shareLock_);
    --table_.shared_;
}

KxnameTABLE::STAGE::STAGE(KxnameTABLE& table, KxnameTABLE& stage) : table_(table)
{
    std::lock_guard lk(table_.shareLock_);
    table_.stages_.emplace_back(std::this_thread::get_id(), &stage);
}

KxnameTABLE::STAGE::~STAGE()
{
    std::lock_guard lk(table_.shareLock_);
    const auto self = std::this_thread::get_id();
    const auto it = std::find_if(table_.stages_.rbegin(), table_.stages_.rend(),
                                 [&](const auto& s) { return s.first == self; });
    if (it != table_.stages_.rend())
        table_.stages_.erase(std::next(it).base());
}

std::unique_ptr<KxnameTABLE> KxnameTABLE::MakeStage() const
{
    std::vector<std::u16string> bases;
    for (int b = 0; b < kKxNameBuckets; ++b) {
        const KxdbTXTelmt* head = Bucket(b).Head();
        const KxdbTXTelmt* e = head;
        while (e) {
            if (e->PermanentP())
                bases.push_back(e->base);
            e = e->next;
            if (e == head)
                break;
        }
    }
    std::vector<const char16_t*> names;
    names.reserve(bases.size());
    for (const std::u16string& b : bases)
        names.push_back(b.c_str());
    return std::make_unique<KxnameTABLE>(names);
}

void KxnameTABLE::MergeStage(KxnameTABLE& stage, KxnameSLOTfn slotOf)
{
    const int32_t kept = counter;
    stage.MergeInto(*this, slotOf);
    counter = kept;
}

KxnameACCESS::KxnameACCESS(KxnameTABLE& table) : table_(table), into_(&table)
{
    // A table is shared only by the thread that owns it before it hands work to others.
    if (table.shared_.load(std::memory_order_acquire) == 0)
        return;
    std::unique_lock lk(table.shareLock_);
    if (table.shared_ == 0)
        return;
    const auto self = std::this_thread::get_id();
    for (const auto& [thread, stage] : table.stages_)
        if (thread == self)
            into_ = stage;
    lock_ = std::move(lk);
}
