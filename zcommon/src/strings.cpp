// String lists, splitting, quoting and copies.
#include <cstring>

#include "errors.h"
#include "heap.h"
#include "lists.h"
#include "os/error_codes.h"
#include "testing/faults.h"
#include "testing/strict.h"
#include "text_search.h"

namespace zc {

using strict::entry_count;

// Builds, grows, counts and frees string lists, and makes split, duplicated and quoted copies of
// text. A list owns its array of strings and each string in it, so what is appended is copied
// first and list_delete releases the whole. The exported makers funnel into list_append, which
// grows the array through list_reserve_one before it copies the text. When memory runs out midway,
// a list made by the call itself is freed, while a list the caller passed in is left alone. A
// fresh list depends on zeroed memory: no array, capacity 0, no entries.
zstr_StringList* list_new() noexcept {
    return static_cast<zstr_StringList*>(heap_calloc(1, sizeof(zstr_StringList)));
}

// Makes room for one more entry; false when memory runs out.
static bool list_reserve_one(zstr_StringList* list) noexcept {
    if (entry_count(*list) < list->capacity) return true;
    // Past this bound the doubling below would overflow int32_t.
    if (list->capacity > INT32_MAX / 2) return false;
    // Capacities run 8, 16, 32 and so on, so appending n entries copies the array only about log n
    // times.
    const int32_t capacity = list->capacity == 0 ? 8 : list->capacity * 2;
    auto* strings =
        static_cast<char16_t**>(heap_calloc(static_cast<size_t>(capacity), sizeof(char16_t*)));
    if (strings == nullptr) return false;
    // A list that never grew has a null array, which memcpy must not be given even for zero bytes.
    if (entry_count(*list) > 0) {
        std::memcpy(strings, list->strings,
                    static_cast<size_t>(entry_count(*list)) * sizeof(char16_t*));
    }
    // Freed only once the new array is filled, so a failed allocation leaves the list as it was.
    heap_free(list->strings);
    list->strings = strings;
    list->capacity = capacity;
    return true;
}

// The count rises only after both allocations succeed; a failure may leave a larger array but
// never a half-made entry.
bool list_append(zstr_StringList* list, std::u16string_view text) noexcept {
    if (!list_reserve_one(list)) return false;
    char16_t* copy = heap_string(text);
    if (copy == nullptr) return false;
    list->strings[entry_count(*list)++] = copy;
    return true;
}

// A null entry: what a split gives for an empty field.
static bool list_append_null(zstr_StringList* list) noexcept {
    if (!list_reserve_one(list)) return false;
    list->strings[entry_count(*list)++] = nullptr;
    return true;
}

void list_delete(zstr_StringList* list) noexcept {
    if (list == nullptr) return;
    // Entries from a split may be null, so this relies on heap_free accepting null.
    for (int32_t i = 0; i < entry_count(*list); ++i) heap_free(list->strings[i]);
    heap_free(list->strings);
    heap_free(list);
}

}  // namespace zc

namespace {

// made is the list this call created, or null when the list is the caller's and must survive.
// Returns null so that a caller can fail in one statement.
zstr_StringList* out_of_memory(zstr_StringList* made, zc::Op operation, zerr_ErrorReport** slot) {
    zc::list_delete(made);
    ZC_FAIL_REASON(slot, operation, u"Cannot make the string list", nullptr, zc::kOutOfMemory);
    return nullptr;
}

constexpr size_t kNumberRoom = 16;  // "-2147483648" and more

// A new list of count entries; entry(i, room) gives the text of entry i, and may write it into
// room, kNumberRoom characters that live until the entry is appended.
template <class Item, class Entry>
zstr_StringList* list_of(zc::Op operation, int count, const Item* items, zerr_ErrorReport** slot,
                         Entry entry) {
    const zc::CountedCall call(operation, slot);
    if (ZC_INJECTED(slot, call, u"Cannot make the string list", nullptr)) return nullptr;
    // A count of 0 is valid even with null items and gives an empty list, not null.
    if (count < 0 || (count > 0 && items == nullptr)) {
        ZC_FAIL_REASON(slot, operation, u"Cannot make the string list", nullptr,
                       zc::kInvalidArgument);
        return nullptr;
    }
    zstr_StringList* list = zc::list_new();
    if (list == nullptr) return out_of_memory(nullptr, operation, slot);
    // One buffer serves all entries in turn, which works because list_append copies the text
    // before the next entry overwrites it.
    char16_t room[kNumberRoom];
    for (int i = 0; i < count; ++i) {
        if (!zc::list_append(list, entry(i, room))) return out_of_memory(list, operation, slot);
    }
    return list;
}

}  // namespace

extern "C" {

// A null list starts a new one. A null string adds nothing but still returns the list, whereas an
// empty string adds an empty entry.
ZCOMMON_API zstr_StringList* zstr_StringListAppend(zstr_StringList* list, const char16_t* string,
                                                   zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zstr_StringListAppend;
    const zc::CountedCall call(kOperation, slot);
    if (ZC_INJECTED(slot, call, u"Cannot append to the string list", nullptr)) return nullptr;
    zstr_StringList* made = list == nullptr ? zc::list_new() : nullptr;
    zstr_StringList* target = list != nullptr ? list : made;
    if (target == nullptr) return out_of_memory(nullptr, kOperation, slot);
    if (string != nullptr && !zc::list_append(target, string)) {
        return out_of_memory(made, kOperation, slot);
    }
    return target;
}

ZCOMMON_API zstr_StringList* zstr_StringToStringList(int count, const char16_t* const* strings,
                                                     zerr_ErrorReport** slot) {
    return list_of(zc::Op::zstr_StringToStringList, count, strings, slot,
                   [&](int i, char16_t*) -> std::u16string_view {
                       // A null string becomes an empty entry here, unlike the null entries a
                       // split makes.
                       return strings[i] == nullptr ? u"" : strings[i];
                   });
}

ZCOMMON_API zstr_StringList* zstr_LongToStringList(int count, const int32_t* values,
                                                   zerr_ErrorReport** slot) {
    return list_of(zc::Op::zstr_LongToStringList, count, values, slot,
                   [&](int i, char16_t* room) -> std::u16string_view {
                       // Widened first, because -2147483648 has no positive counterpart in 32
                       // bits.
                       const int64_t value = values[i];
                       uint64_t rest = static_cast<uint64_t>(value < 0 ? -value : value);
                       size_t start = kNumberRoom;
                       // Digits are written backwards from the end of room: -42 puts '2' at 15,
                       // '4' at 14 and '-' at 13, giving a view of 3 characters. Testing after the
                       // first digit makes 0 come out as "0".
                       do {
                           room[--start] = static_cast<char16_t>(u'0' + rest % 10);
                           rest /= 10;
                       } while (rest != 0);
                       if (value < 0) room[--start] = u'-';
                       return {room + start, kNumberRoom - start};
                   });
}

// Each separator ends a field, so n separators give n + 1 entries: "a,,b" split at "," gives "a",
// null, "b", and an empty text gives one null entry. There is no slot, so a null argument and a
// lack of memory both just return null.
ZCOMMON_API zstr_StringList* zstr_SplitString(const char16_t* text, const char16_t* separators) {
    const zc::CountedCall call(zc::Op::zstr_SplitString);
    if (call.injected()) return nullptr;
    if (text == nullptr || separators == nullptr) return nullptr;
    zstr_StringList* list = zc::list_new();
    if (list == nullptr) return nullptr;
    const char16_t* field = text;
    for (const char16_t* p = text;; ++p) {
        const bool at_end = *p == u'\0';
        // The terminator is tested first, so it ends the last field without being looked up among
        // the separators.
        if (!at_end && ztxt_Text_strchr(separators, *p) == nullptr) continue;
        const bool appended =
            p == field
                ? zc::list_append_null(list)
                : zc::list_append(list, std::u16string_view(field, static_cast<size_t>(p - field)));
        if (!appended) {
            zc::list_delete(list);
            return nullptr;
        }
        if (at_end) return list;
        field = p + 1;
    }
}

ZCOMMON_API int zstr_StringListCount(const zstr_StringList* list, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zstr_StringListCount;
    const zc::CountedCall call(kOperation, slot);
    if (ZC_INJECTED(slot, call, u"Cannot count the string list", nullptr)) return 0;
    return list == nullptr ? 0 : zc::entry_count(*list);
}

// Unlike zstr_StringListCount, makes no CountedCall and has no slot.
ZCOMMON_API int32_t zstr_ListEntryCount(const zstr_StringList* list) {
    return list == nullptr ? 0 : zc::entry_count(*list);
}

ZCOMMON_API void zstr_StringListDelete(zstr_StringList* list, zerr_ErrorReport** slot) {
    zc::strict::require_list(list, "zstr_StringListDelete");
    zc::strict::require_slot(slot, "zstr_StringListDelete");
    zc::list_delete(list);
}

// Null means either a null text or no memory; the caller cannot tell which.
ZCOMMON_API char16_t* zstr_Duplicate(const char16_t* text) {
    const zc::CountedCall call(zc::Op::zstr_Duplicate);
    if (call.injected()) return nullptr;
    if (text == nullptr) return nullptr;
    return zc::heap_string(text);
}

ZCOMMON_API char16_t* zstr_QuoteString(const char16_t* text, int mode, zerr_ErrorReport** slot) {
    constexpr zc::Op kOperation = zc::Op::zstr_QuoteString;
    const zc::CountedCall call(kOperation, slot);
    if (ZC_INJECTED(slot, call, u"Cannot quote the text", nullptr)) return nullptr;
    if (mode != 1) {
        ZC_FAIL(slot, kOperation, u"Cannot quote the text: unknown quoting mode %d", mode);
        return nullptr;
    }
    // Growing the string may throw, and an exception must not leave a C function.
    return zc::shielded<char16_t*>(slot, kOperation, nullptr, [&]() -> char16_t* {
        std::u16string quoted = u"\"";
        // A null text is quoted as an empty one, giving just the two quotes.
        for (const char16_t* p = text == nullptr ? u"" : text; *p != u'\0'; ++p) {
            switch (*p) {
                case u'\\': quoted += u"\\\\"; break;
                case u'"': quoted += u"\\\""; break;
                case u'\n': quoted += u"\\n"; break;
                case u'\r': quoted += u"\\r"; break;
                case u'\t': quoted += u"\\t"; break;
                default: quoted.push_back(*p);
            }
        }
        quoted.push_back(u'"');
        char16_t* copy = zc::heap_string(quoted);
        // Sends a failed copy down the same path as a failed growth of quoted.
        if (copy == nullptr) throw std::bad_alloc();
        return copy;
    });
}

ZCOMMON_API const char16_t* zstr_SubString(const char16_t* text, const char16_t* sought) {
    const zc::CountedCall call(zc::Op::zstr_SubString);
    if (call.injected()) return nullptr;
    return zc::text_find(text, sought);
}

}  // extern "C"
