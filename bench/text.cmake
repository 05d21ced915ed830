# cairo and pango are the peer for the markup benchmark only; the library never links them.
pkg_check_modules(VY_BENCH_PANGO REQUIRED IMPORTED_TARGET cairo pangocairo)
target_link_libraries(bench_${name} PRIVATE PkgConfig::VY_BENCH_PANGO)
