// Included right after HWY_BEFORE_NAMESPACE() in each vector-kernel source, once for every target
// Highway compiles it for; hence no include guard. The target's options are popped again at
// HWY_AFTER_NAMESPACE(), so the pragma below has to be said anew inside each target.
//
// Where fused multiply-add is available (the AVX2 and AVX-512 targets), GCC's loop vectoriser
// turns a product followed by an alternating subtract and add into one fused instruction despite
// -ffp-contract=off, a second rounding lost. The kernels are vectorised by hand, each lane the
// plain expression; the vectoriser stays off inside the targets.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif
