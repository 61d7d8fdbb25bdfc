# Compile settings shared by every target of the project, applied per target.

function(pavoret_target_defaults target)
  # Warnings are errors, so a clean build stays clean.
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    if(NOT MSVC)
      # The program runs on a clean Windows machine without the mingw runtime DLLs.
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
  endif()
  if(PAVORET_SANITIZERS AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fsanitize=${PAVORET_SANITIZERS} -fno-omit-frame-pointer -g)
    target_link_options(${target} PRIVATE -fsanitize=${PAVORET_SANITIZERS})
  endif()
endfunction()

# A static library of portable logic.
function(pavoret_portable_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  pavoret_target_defaults(${target})
endfunction()
