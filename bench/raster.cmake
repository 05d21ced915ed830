# The raster kernels are compared with pixman in the same run.
pkg_check_modules(VY_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_${name} PRIVATE PkgConfig::VY_PIXMAN)
