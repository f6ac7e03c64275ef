/* The part of the cuFFT API that the host emulation provides: plans of every type, rank 1 to 3,
 * batched, in the basic or the advanced layout, their work-area sizes and executions, with the
 * same names, signatures, status values and constants as the real library. */
#ifndef KELVANE_EMU_CUFFT_H
#define KELVANE_EMU_CUFFT_H

#include "cuda_runtime_api.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses every cuFFT operation returns. When host memory runs out, or a stream's thread
   cannot start, emulate returns CUFFT_ALLOC_FAILED. A fault injected through KELVANE_EMU_FAIL is
   cast to this type unchanged, so an injected number need not be one listed here. */
typedef enum cufftResult_t {
    CUFFT_SUCCESS = 0x0,
    CUFFT_INVALID_PLAN = 0x1,
    CUFFT_ALLOC_FAILED = 0x2,
    CUFFT_INVALID_TYPE = 0x3,
    CUFFT_INVALID_VALUE = 0x4,
    CUFFT_INTERNAL_ERROR = 0x5,
    CUFFT_EXEC_FAILED = 0x6,
    CUFFT_SETUP_FAILED = 0x7,
    CUFFT_INVALID_SIZE = 0x8,
    CUFFT_UNALIGNED_DATA = 0x9,
    CUFFT_INVALID_DEVICE = 0xB,
    CUFFT_NO_WORKSPACE = 0xD,
    CUFFT_NOT_IMPLEMENTED = 0xE,
    CUFFT_NOT_SUPPORTED = 0x10
} cufftResult;

/* The transform types, each paired with the Exec call of the same letters: C2C, R2C and C2R in
   single precision, and Z2Z, D2Z and Z2D in double. */
typedef enum cufftType_t {
    CUFFT_R2C = 0x2a,
    CUFFT_C2R = 0x2c,
    CUFFT_C2C = 0x29,
    CUFFT_D2Z = 0x6a,
    CUFFT_Z2D = 0x6c,
    CUFFT_Z2Z = 0x69
} cufftType;

/* Keys the emulator's map of plan slots, whose counter next_plan starts at 1. */
typedef int cufftHandle;

/* A handle that was never made a plan, which cufftDestroy accepts. */
#define CUFFT_PLAN_NULL -1

typedef float cufftReal;
typedef double cufftDoubleReal;

/* x is the real part and y the imaginary part, so a perturbation's offset lands in x. */
typedef struct {
    float x;
    float y;
} cufftComplex;

typedef struct {
    double x;
    double y;
} cufftDoubleComplex;

/* The engine takes these same signs for its transforms: with Positive false (sign -1) the
   butterflies use the conjugate roots, so a forward transform multiplies by exp(-2*pi*i*k/n). */
#define CUFFT_FORWARD -1
#define CUFFT_INVERSE 1

cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch);
cufftResult cufftPlan2d(cufftHandle* plan, int nx, int ny, cufftType type);
cufftResult cufftPlan3d(cufftHandle* plan, int nx, int ny, int nz, cufftType type);
cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist,
                          int* onembed, int ostride, int odist, cufftType type, int batch);

/* A handle to describe later; with auto-allocation off the caller gives the plan its work
 * area (cufftSetWorkArea, at least cufftGetSize's bytes) before executing it. */
cufftResult cufftCreate(cufftHandle* handle);
/* The slot's auto_allocation starts true. While it is true, the plan holds its own work area, and
   owned_work_bytes counts it against the device once the plan is described. While it is false, the
   plan holds none, and the area comes from cufftSetWorkArea. */
cufftResult cufftSetAutoAllocation(cufftHandle plan, int autoAllocate);
cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride,
                              int idist, int* onembed, int ostride, int odist, cufftType type,
                              int batch, size_t* workSize);
cufftResult cufftMakePlanMany64(cufftHandle plan, int rank, long long int* n,
                                long long int* inembed, long long int istride, long long int idist,
                                long long int* onembed, long long int ostride, long long int odist,
                                cufftType type, long long int batch, size_t* workSize);
cufftResult cufftGetSizeMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed,
                               long long int istride, long long int idist, long long int* onembed,
                               long long int ostride, long long int odist, cufftType type,
                               long long int batch, size_t* workSize);
/* The pointer is kept in the slot's work_area. It stays the caller's memory: owned_work_bytes
   never counts it. */
cufftResult cufftSetWorkArea(cufftHandle plan, void* workArea);

cufftResult cufftEstimate1d(int nx, cufftType type, int batch, size_t* workSize);
cufftResult cufftEstimate2d(int nx, int ny, cufftType type, size_t* workSize);
cufftResult cufftEstimate3d(int nx, int ny, int nz, cufftType type, size_t* workSize);
cufftResult cufftEstimateMany(int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                              int ostride, int odist, cufftType type, int batch, size_t* workSize);
cufftResult cufftGetSize(cufftHandle handle, size_t* workSize);

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction);
cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata);
cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata);
cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata,
                         int direction);
cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata);
cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata);

/* The stream is kept in the slot, and the plan's executions are queued on it. A null stream is the
   legacy default stream, whose work waits for every other stream's work queued before it, and
   theirs for its. */
cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream);
cufftResult cufftDestroy(cufftHandle plan);
cufftResult cufftGetVersion(int* version);

#ifdef __cplusplus
}
#endif

#endif
