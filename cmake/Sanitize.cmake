# -DZP_SANITIZE=address: every target is built with AddressSanitizer and UndefinedBehaviorSanitizer;
# -DZP_SANITIZE=thread: with ThreadSanitizer. For local runs in a build folder of their own (README.md, "Build
# speed"); `./zp test` builds without. A finding ends the process with an error, so the test that made it fails
# (undefined behaviour included, which would otherwise only be printed).
set(ZP_SANITIZE "" CACHE STRING "Build with sanitizers: address (ASan and UBSan), thread (TSan), or empty")
set_property(CACHE ZP_SANITIZE PROPERTY STRINGS "" address thread)
if(ZP_SANITIZE STREQUAL "address")
    set(zp_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZP_SANITIZE STREQUAL "thread")
    set(zp_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZP_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZP_SANITIZE is \"${ZP_SANITIZE}\": it takes address, thread or nothing")
endif()
if(zp_sanitize_flags)
    if(ZP_FUZZ)
        message(FATAL_ERROR "ZP_SANITIZE and ZP_FUZZ do not go together: a fuzzing build has its own sanitizers")
    endif()
    add_compile_options(${zp_sanitize_flags})
    add_link_options(${zp_sanitize_flags})
endif()
