# pixman is the peer of the blended draw.
pkg_check_modules(VY_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_${name} PRIVATE PkgConfig::VY_PIXMAN PkgConfig::VY_PNG GIF::GIF)
