# macOS: one universal (arm64 + x86_64) build, so that the plugin's .bundle loads in native
# ARM and Intel hosts. Not built or tested yet: the project builds on Linux and for Windows.
set(CMAKE_OSX_ARCHITECTURES "arm64;x86_64" CACHE STRING "universal binary")
set(CMAKE_OSX_DEPLOYMENT_TARGET "10.15" CACHE STRING "oldest macOS")
