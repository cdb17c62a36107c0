// zCommon: the common services the application-function library and its host share.
//
// Every text is UTF-16 (char16_t), zero-terminated. Files on disk are UTF-8 without a byte-order
// mark. Every operation that takes a slot (zerr_ErrorReport**) reports a failure by storing a new
// report there, with whatever the slot held as that report's previous one; a call that succeeds
// leaves the slot as it was, and no operation ever clears a slot. A null slot means "no report
// wanted". Operations that take no slot make no report; their result alone tells.
//
// Memory that zCommon hands out (strings, lists, arrays, reports) is released through zCommon:
// zmsc_HeapFreeEx for strings and arrays, zstr_StringListDelete for lists,
// standin_ReleaseErrorReport for report chains.
//
// ZCOMMON_STRICT, defined for everything built with the strict zCommon (tests only), declares a
// few things as narrowly as a host's zCommon may have them: positions of 32 bits and a list
// whose count is not read by name. The strict library also refuses every other use beyond what
// a host's zCommon promises (zcommon/src/testing/strict.h lists how).
#ifndef ZCOMMON_H
#define ZCOMMON_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>  // char16_t, a keyword of C++ only
#endif

#if defined(_WIN32)
#if defined(ZCOMMON_BUILDING)
#define ZCOMMON_API __declspec(dllexport)
#else
#define ZCOMMON_API __declspec(dllimport)
#endif
#else
#define ZCOMMON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zerr_ErrorReport zerr_ErrorReport;
typedef struct zfio_File zfio_File;

// A list of strings, read by index: strings[0] .. strings[n - 1], n being the first member (read
// through zstr_StringListCount or zstr_ListEntryCount). Every entry is the list's own copy; an
// entry may be null only in a list made by zstr_SplitString.
typedef struct zstr_StringList {
#if defined(ZCOMMON_STRICT)
    int32_t entry_count;  // another name, so that code reading `count` does not compile
#else
    int32_t count;
#endif
    char16_t** strings;
    int32_t capacity;
} zstr_StringList;

// Broken-down local time, as the C library's struct tm.
typedef struct ztim_Fields {
    int32_t second;        // 0-60
    int32_t minute;        // 0-59
    int32_t hour;          // 0-23
    int32_t day_of_month;  // 1-31
    int32_t month;         // 0-11
    int32_t year;          // years since 1900
    int32_t day_of_week;   // 0-6, Sunday 0
    int32_t day_of_year;   // 0-365
    int32_t is_dst;
} ztim_Fields;

// ---- Files -------------------------------------------------------------------------------------

// A position as zfio_Tell tells it and zfio_CompatibleFseek takes it back. Strict: 32 bits, and
// not a byte offset (a value that only its handle takes back).
#if defined(ZCOMMON_STRICT)
typedef int32_t zfio_Position;
#else
typedef int64_t zfio_Position;
#endif

// Opens path with mode "r", "rb" (read), "w" (create or empty, write), "a" or "ab" (create when
// missing, write at the end). "r", "w" and "a" are text modes: a carriage return right before a
// line feed is dropped on reading, and a line feed is written as the platform writes it in text
// mode (CR LF on Windows). A byte-order mark at offset 0 is skipped on reading. Returns the handle,
// or null with a report (also for a directory, an unknown mode, or a path holding a lone
// surrogate).
ZCOMMON_API zfio_File* zfio_Open(const char16_t* path, const char16_t* mode,
                                 zerr_ErrorReport** slot);

// Closes the handle, which is released even when the close fails. Returns 0, or -1 with a report.
ZCOMMON_API int zfio_Close(zfio_File* file, zerr_ErrorReport** slot);

// Formats (see ztxt_Text_sprintf for the conversions) and writes the text as UTF-8. Returns the
// number of characters written, or -1 with a report.
ZCOMMON_API int zfio_FileWriteFormatted(zfio_File* file, const char16_t* format,
                                        zerr_ErrorReport** slot, ...);

// Reads up to count - 1 UTF-16 units of one line into buffer, keeps the line feed and terminates
// the text; a supplementary character is never split. Bytes that are not valid UTF-8 are read as
// their Windows-1252 characters. Returns buffer, or null at the end of the file or on failure (a
// report only on failure).
ZCOMMON_API char16_t* zfio_Fgets(char16_t* buffer, int count, zfio_File* file,
                                 zerr_ErrorReport** slot);

// Moves the position to offset bytes from origin 0 (start), 1 (current) or 2 (end). Returns 0, or
// -1 with a report where a slot is given.
ZCOMMON_API int zfio_Seek(zfio_File* file, int64_t offset, int origin, zerr_ErrorReport** slot);

// The byte offset at which the next read starts (0 before the first read), or -1 on failure.
// Seeking to a told position brings the same line back.
ZCOMMON_API zfio_Position zfio_Tell(zfio_File* file, zerr_ErrorReport** slot);

// As zfio_Seek, without a report: returns 0 or -1.
ZCOMMON_API int zfio_CompatibleFseek(zfio_File* file, zfio_Position position, int origin);

// Non-zero when path names an existing file that is not a directory.
ZCOMMON_API int zfio_FileExists(const char16_t* path, zerr_ErrorReport** slot);
// Non-zero when path names anything that exists.
ZCOMMON_API int zfio_FileNameExistAsFileOrDir(const char16_t* path, zerr_ErrorReport** slot);

// Deletes a file. Returns 0, or -1 with a report.
ZCOMMON_API int zfio_FileUnlink(const char16_t* path, zerr_ErrorReport** slot);

// Copies source to a new file target, byte for byte. Never replaces an existing target; a copy
// that fails part way removes its partial target. The two reserved arguments must be null.
// Returns 0, or -1 with a report.
ZCOMMON_API int zfio_FileCopy(const char16_t* source, const char16_t* target, void* reserved1,
                              void* reserved2, zerr_ErrorReport** slot);

// Creates a directory and any missing parents; mode is the POSIX permission value (ignored on
// Windows). A directory that already exists is a failure. Returns 0, or -1 with a report.
ZCOMMON_API int zfio_MakeDir(const char16_t* path, int mode, zerr_ErrorReport** slot);

// Renames a file; never replaces an existing target. Returns 0 on success, non-zero on failure.
ZCOMMON_API int zfio_Frename(const char16_t* old_path, const char16_t* new_path);

// ---- Strings and lists -------------------------------------------------------------------------

// Appends a copy of string to list. With a null list a new, empty list is made first; a null
// string appends nothing. Returns the list, or null with a report (the list is then unchanged).
ZCOMMON_API zstr_StringList* zstr_StringListAppend(zstr_StringList* list, const char16_t* string,
                                                   zerr_ErrorReport** slot);

// A new list of count entries copied from strings; a null string becomes the empty string.
ZCOMMON_API zstr_StringList* zstr_StringToStringList(int count, const char16_t* const* strings,
                                                     zerr_ErrorReport** slot);

// A new list of count entries, each integer written in decimal ("0", "1", "-12").
ZCOMMON_API zstr_StringList* zstr_LongToStringList(int count, const int32_t* values,
                                                   zerr_ErrorReport** slot);

// Splits text at every character of separators. Two separators side by side, or one at either end,
// give an entry holding no string (null). Returns a new list, or null.
ZCOMMON_API zstr_StringList* zstr_SplitString(const char16_t* text, const char16_t* separators);

// The number of entries (0 for a null list), or 0 with a report on failure.
ZCOMMON_API int zstr_StringListCount(const zstr_StringList* list, zerr_ErrorReport** slot);

// The number of entries of a list, for a host reading a result: 0 for a null list. Never fails;
// fault injection neither fails nor counts it.
ZCOMMON_API int32_t zstr_ListEntryCount(const zstr_StringList* list);

// Releases the list and every entry; a null list is accepted.
ZCOMMON_API void zstr_StringListDelete(zstr_StringList* list, zerr_ErrorReport** slot);

// A new copy of text, or null (also for a null text).
ZCOMMON_API char16_t* zstr_Duplicate(const char16_t* text);

// The quoted form of text in mode 1: a double quote, the text with \ " LF CR TAB written as
// \\ \" \n \r \t, a closing double quote. Any other mode fails. Returns a new string, or null with
// a report.
ZCOMMON_API char16_t* zstr_QuoteString(const char16_t* text, int mode, zerr_ErrorReport** slot);

// The first occurrence of sought in text, or null.
ZCOMMON_API const char16_t* zstr_SubString(const char16_t* text, const char16_t* sought);

// ---- Wide text: the same answers on every platform, whatever the C runtime or locale ----------

ZCOMMON_API size_t ztxt_Text_strlen(const char16_t* text);
ZCOMMON_API char16_t* ztxt_Text_strcpy(char16_t* target, const char16_t* source);
// Appends source to target; the caller guarantees the room.
ZCOMMON_API char16_t* ztxt_Text_strcat_unchecked(char16_t* target, const char16_t* source);
ZCOMMON_API int ztxt_Text_strcmp(const char16_t* a, const char16_t* b);
ZCOMMON_API int ztxt_Text_strncmp(const char16_t* a, const char16_t* b, size_t count);
ZCOMMON_API const char16_t* ztxt_Text_strstr(const char16_t* text, const char16_t* sought);
ZCOMMON_API const char16_t* ztxt_Text_strchr(const char16_t* text, char16_t c);
ZCOMMON_API const char16_t* ztxt_Text_strrchr(const char16_t* text, char16_t c);

// Formats into buffer of count characters, always terminated when count > 0. Conversions: %s (a
// UTF-16 string, null prints "(null)"), %c, %d %i %u %x %X (with h, l, ll, z length modifiers),
// %f %e %g %E %G, %%; flags - + space 0 #, width and precision as in C, * included. Returns the
// length of the formatted text, or -1 when it did not fit (the buffer then holds what fitted).
ZCOMMON_API int ztxt_Text_sprintf(char16_t* buffer, size_t count, const char16_t* format, ...);

// C99 wcstod in the C locale: white space skipped, decimal and hexadecimal forms, "inf",
// "infinity", "nan"; 0 when there is no number. end (may be null) receives the end of the number.
ZCOMMON_API double ztxt_Text_strtod(const char16_t* text, char16_t** end);
// The leading decimal integer, clamped to the signed 32-bit range; 0 when there is none.
ZCOMMON_API int32_t ztxt_Text_atoi(const char16_t* text);
// True for blank, tab, line feed, vertical tab, form feed and carriage return only.
ZCOMMON_API int ztxt_Text_isspace(int c);

// ---- Heap --------------------------------------------------------------------------------------

// A zeroed block of count * size bytes, or null.
ZCOMMON_API void* zmsc_HeapCalloc(size_t count, size_t size);
// Releases *address (null accepted) and sets it to null; a null address is accepted.
ZCOMMON_API void zmsc_HeapFreeEx(void* address);

// ---- Time --------------------------------------------------------------------------------------

// Seconds since 1970-01-01 UTC, also stored in *time when it is not null; -1 on failure.
ZCOMMON_API int64_t ztim_Time(int64_t* time);
// The local date and time of *time, stored in fields. Returns fields, or null on failure.
ZCOMMON_API ztim_Fields* ztim_Localtime(ztim_Fields* fields, const int64_t* time);
// strftime for UTF-16 in the C locale; size counts characters, terminator included. Returns the
// length written, or 0 when it did not fit (the buffer then holds the empty string).
ZCOMMON_API size_t ztim_Strftime(char16_t* buffer, size_t size, const char16_t* format,
                                 const ztim_Fields* fields);

// ---- Preferences -------------------------------------------------------------------------------

// The stored boolean category/key, or default_value when none is stored (no report). A damaged
// store gives default_value and a report naming its first damaged line's number.
ZCOMMON_API int zpmg_GetBooleanPreference(const char16_t* category, const char16_t* key,
                                          int default_value, zerr_ErrorReport** slot);
// Stores the boolean (any non-zero value is stored as 1), keeping every other key; the store is
// replaced atomically and durably. Waits at most 5 seconds for another process's lock on the
// store. Returns 0, or -1 with a report (a damaged store is then left untouched).
ZCOMMON_API int zpmg_PutBooleanPreference(const char16_t* category, const char16_t* key, int value,
                                          zerr_ErrorReport** slot);

// ---- Error reports -----------------------------------------------------------------------------

// A new report of function, line and severity holding previous, whose message is format applied to
// the arguments that follow; the caller ends the arguments with a null pointer. Never fails: when
// memory runs out, previous is returned (and a null previous stays null).
ZCOMMON_API zerr_ErrorReport* zerr_CreateErrorReport(const char16_t* function, int line,
                                                     int severity, zerr_ErrorReport* previous,
                                                     const char16_t* format, ...);

ZCOMMON_API const char16_t* zerr_ReportFunction(const zerr_ErrorReport* report);
ZCOMMON_API int zerr_ReportLine(const zerr_ErrorReport* report);
ZCOMMON_API int zerr_ReportSeverity(const zerr_ErrorReport* report);
ZCOMMON_API const char16_t* zerr_ReportMessage(const zerr_ErrorReport* report);
ZCOMMON_API zerr_ErrorReport* zerr_ReportPrevious(const zerr_ErrorReport* report);

// Releases the report and every report before it in its chain; null is accepted. An operation of
// this stand-in only, under a prefix no zCommon family has: a host's zCommon documents no release,
// and one it has under a zCommon name may take other arguments, so the library looks this one up
// by name at run time and calls nothing else.
ZCOMMON_API void standin_ReleaseErrorReport(zerr_ErrorReport* report);

#if !defined(ZCOMMON_STRICT)
// The same release under the name a host's own might have; the strict zCommon, which keeps only
// what a host's zCommon promises, exports no such name.
ZCOMMON_API void zerr_ReleaseErrorReport(zerr_ErrorReport* report);
#endif

// ---- Fault injection, for tests ----------------------------------------------------------------

// Sets which operations fail, in the syntax of the environment variable ZCOMMON_FAIL: a
// comma-separated list of operation names, each optionally followed by @N (fail only the N-th call,
// counting from 1) or @N+ (fail the N-th call and every later one); without either, every call.
// Resets every call count. An empty or null list fails nothing. Returns 0, or -1 for an unknown
// name or a malformed entry (nothing is changed then).
ZCOMMON_API int ztst_SetFailures(const char* failures);

// The name of the index-th operation that fault injection can fail (from 0), or null past the
// last, so that tests sweep every one of them.
ZCOMMON_API const char* ztst_FailableOperation(int index);

// How often the named operation was called from outside zCommon since the last ztst_SetFailures
// (or since the start of the process); -1 for an unknown name. Calls are counted only where fault
// injection is compiled in (elsewhere every count is 0).
ZCOMMON_API int64_t ztst_CallCount(const char* operation);

// How many reports of this process are made and not yet released, so that a test can tell that
// every report of a call was released.
ZCOMMON_API int64_t ztst_ReportsAlive(void);

// ---- Append locks, for tests and measurements ----------------------------------------------

// A file opened for appending ("a", "ab") holds an exclusive advisory lock until its close, which
// other opens for appending wait for, at most 5 seconds each, before they go on without it. Sets
// that longest wait, in milliseconds (0: a single try); a negative value goes back to 5 seconds.
// Returns 0.
ZCOMMON_API int ztst_SetAppendLockWait(int64_t milliseconds);

// How many opens for appending of this process went on without the lock because another handle
// held it for the whole of the longest wait.
ZCOMMON_API int64_t ztst_AppendLockWaitsGivenUp(void);

// ---- Line decoding, for tests and measurements ---------------------------------------------

// Chooses how zfio_Fgets decodes: "automatic" (decodes ahead, with the widest vector transcoder
// the processor has, every buffer that a sample finds not to be plain ASCII; plain ASCII line by
// line), "line-by-line" (never ahead), "one-character", "avx2" or "avx512" (every buffer decoded
// ahead with that transcoder; "avx512" needs AVX-512 F, BW, VL and VBMI2). Null goes back to the
// environment variable ZCOMMON_LINE_DECODING (the same names), else automatic. Returns 0, or -1 for
// an unknown name or a transcoder this processor does not run (nothing is changed then).
ZCOMMON_API int ztst_SetLineDecoding(const char* name);

// The name of the decoding in use; for automatic, that of the transcoder it decodes ahead with.
ZCOMMON_API const char* ztst_LineDecoding(void);

#ifdef __cplusplus
}
#endif

#endif
