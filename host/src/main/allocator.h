#pragma once

namespace vorlane {

// Sets how malloc keeps memory for the host's pattern of use: few arenas,
// and large reply buffers reused from the heap rather than mapped afresh
// for every call (each fresh page costs a fault).
void tune_allocator();

}  // namespace vorlane
