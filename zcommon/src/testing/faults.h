// Fault injection's hooks: the operations it counts and can make fail, and the opening every one
// of them starts with (CountedCall). Compiled into every build, where it costs next to nothing;
// the plan that makes calls fail (ZCOMMON_FAIL, ztst_SetFailures) is in faults.cpp.
#ifndef ZCOMMON_TESTING_FAULTS_H
#define ZCOMMON_TESTING_FAULTS_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "zcommon.h"

namespace zc {

// The operations that ZCOMMON_FAIL can make fail: every operation but the releasing ones, the
// ztxt_ functions and the making of reports.
// clang-format off
#define ZC_FAILABLE_OPERATIONS(X) \
    X(zfio_Open) \
    X(zfio_Close) \
    X(zfio_FileWriteFormatted) \
    X(zfio_Fgets) \
    X(zfio_Seek) \
    X(zfio_Tell) \
    X(zfio_CompatibleFseek) \
    X(zfio_FileExists) \
    X(zfio_FileNameExistAsFileOrDir) \
    X(zfio_FileUnlink) \
    X(zfio_FileCopy) \
    X(zfio_MakeDir) \
    X(zfio_Frename) \
    X(zstr_StringListAppend) \
    X(zstr_StringToStringList) \
    X(zstr_LongToStringList) \
    X(zstr_SplitString) \
    X(zstr_StringListCount) \
    X(zstr_Duplicate) \
    X(zstr_QuoteString) \
    X(zstr_SubString) \
    X(zmsc_HeapCalloc) \
    X(ztim_Time) \
    X(ztim_Localtime) \
    X(ztim_Strftime) \
    X(zpmg_GetBooleanPreference) \
    X(zpmg_PutBooleanPreference)
// clang-format on

enum class Op {
#define ZC_OPERATION_ENUM(name) name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_ENUM)
#undef ZC_OPERATION_ENUM
};

inline constexpr const char* kOperationNames[] = {
#define ZC_OPERATION_NAME(name) #name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_NAME)
#undef ZC_OPERATION_NAME
};
inline constexpr const char16_t* kOperationNames16[] = {
#define ZC_OPERATION_NAME16(name) u"" #name,
    ZC_FAILABLE_OPERATIONS(ZC_OPERATION_NAME16)
#undef ZC_OPERATION_NAME16
};

// The operation's name, as its reports and ZCOMMON_FAIL spell it.
constexpr const char16_t* name_of(Op op) {
    return kOperationNames16[static_cast<size_t>(op)];
}

// Counts one call of op from outside zCommon; true when fault injection makes this call fail.
// Only CountedCall calls it.
#if defined(ZCOMMON_FAULT_INJECTION)
struct FaultCounts {
    int64_t calls[std::size(kOperationNames)] = {};
    // Until ZCOMMON_FAIL is read, and while any failure is planned: each call asks the plan.
    bool consult_plan = true;
};
extern constinit FaultCounts fault_counts;
bool planned_failure(Op op);

inline bool injected_failure(Op op) {
    ++fault_counts.calls[static_cast<size_t>(op)];
    if (fault_counts.consult_plan) [[unlikely]]
        return planned_failure(op);
    return false;
}
#else
constexpr bool injected_failure(Op) {
    return false;
}
#endif

// The opening of every failable operation, its first statement: counts the call before any
// argument is looked at, so that "op@N" names the N-th call whatever it was given, and keeps
// whether fault injection makes this call fail. The operation tests injected() where its failure
// belongs (ZC_INJECTED below also reports it): at once, or once its handle or path is known to be
// usable. With nothing planned it costs one increment and one predictable branch, and nothing at
// all where fault injection is not compiled in.
#if defined(ZCOMMON_STRICT)
// The strict build's end of an operation given a null slot (testing/faults.cpp).
[[noreturn]] void refuse_null_slot(Op op);
#endif

class CountedCall {
  public:
    explicit CountedCall(Op op) : op_(op), injected_(injected_failure(op)) {}
    // The opening of an operation that takes a slot and needs a real one (every one but zfio_Seek
    // and zfio_Tell): the strict build refuses a null slot, so that no operation can forget to.
    CountedCall(Op op, zerr_ErrorReport** slot) : CountedCall(op) {
#if defined(ZCOMMON_STRICT)
        if (slot == nullptr) refuse_null_slot(op);
#else
        static_cast<void>(slot);
#endif
    }
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;

    Op op() const noexcept {
        return op_;
    }
    bool injected() const noexcept {
        return injected_;
    }

  private:
    Op op_;
    bool injected_;
};

}  // namespace zc

#endif
