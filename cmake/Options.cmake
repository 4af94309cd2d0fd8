# Compiler settings shared by every target, and the helper that makes one library per layer.

# The engine's arithmetic wraps in 32 bits by design, and its lookup tables must come out bit for bit
# the same as the reference values, so no contraction of a*b+c into fused multiply-adds.
add_compile_options(-fwrapv -ffp-contract=off)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-unused-parameter>)

# LLVM's linker, which scripts/setup.sh installs, links each program in about a third of the CPU time of
# the default one; without it the default linker does the same job.
find_program(OSTRAVEL_LLD ld.lld)
if(OSTRAVEL_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(OSTRAVEL_SANITIZE)
    # Float-to-integer conversions out of range are checked too: GCC's "undefined" leaves them out, clang's
    # has them, and both are asked for them by name.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    # The pointer-overflow check is part of "undefined", but -fwrapv (above) also makes pointer arithmetic
    # wrap in some compilers (clang), which turns the check off. Where the compiler can keep the two apart,
    # integers keep wrapping and pointers are checked.
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fno-wrapv-pointer OSTRAVEL_HAS_NO_WRAPV_POINTER)
    if(OSTRAVEL_HAS_NO_WRAPV_POINTER)
        add_compile_options(-fno-wrapv-pointer)
    endif()
    # Code that must know it runs under AddressSanitizer tests GCC's __SANITIZE_ADDRESS__, which older
    # clang releases do not define.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=address)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=address)
    check_cxx_source_compiles("#ifndef __SANITIZE_ADDRESS__\n#error\n#endif\nint main() {}"
                              OSTRAVEL_DEFINES_SANITIZE_ADDRESS)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT OSTRAVEL_DEFINES_SANITIZE_ADDRESS)
        add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
endif()

# ccache caches compilations that use a precompiled header only with this sloppiness: targets with one
# compile through this launcher when ccache is the compiler launcher.
set(OSTRAVEL_PCH_LAUNCHER)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(OSTRAVEL_PCH_LAUNCHER ${CMAKE_COMMAND} -E env
                              "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
                              ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# ostravel_layer(target DIRS folder... DEPS library...): a static library of every .cpp under the
# folders, with the repository root on the include path. A layer with no sources yet is an interface
# library, so the layers above it link the same way either way.
function(ostravel_layer target)
    cmake_parse_arguments(LAYER "" "" "DIRS;DEPS" ${ARGN})
    set(sources)
    foreach(dir ${LAYER_DIRS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${LAYER_DEPS})
        # Four fifths of what a source file compiles is the standard library's headers, so the ones most
        # files include are parsed once, into a precompiled header that the first layer with SDL makes and
        # every layer above it reuses (a quarter off the libraries' compile time). The layers below SDL are
        # compiled without _REENTRANT, which SDL's flags define and the header would then not match: they
        # keep their plain includes.
        if(NOT target MATCHES "^ostravel_(core|files|image)$")
            get_property(pch_layer GLOBAL PROPERTY OSTRAVEL_PCH_LAYER)
            if(NOT pch_layer)
                set_property(GLOBAL PROPERTY OSTRAVEL_PCH_LAYER ${target})
                target_precompile_headers(${target} PRIVATE <algorithm> <cmath> <cstdint> <cstdio> <cstdlib>
                                          <cstring> <string> <vector>)
            else()
                target_precompile_headers(${target} REUSE_FROM ${pch_layer})
            endif()
            if(OSTRAVEL_PCH_LAUNCHER)
                set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${OSTRAVEL_PCH_LAUNCHER}")
            endif()
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${LAYER_DEPS})
    endif()
endfunction()

if(OSTRAVEL_FUZZ)
    # Everything the fuzzers link is instrumented for coverage; only the entry points link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
endif()
