# Makes the throwaway release key of the update test's builds with cinlume-release, as a release
# manager makes the real one, and writes its public half as a header those builds force-include.
# Usage: cmake -DTOOL=<cinlume-release> -DKEY_FILE=<file> -DHEADER=<file> -P make_test_release_key.cmake
file(REMOVE "${KEY_FILE}")  # keygen never overwrites; this key is the build's own
execute_process(COMMAND "${TOOL}" keygen "${KEY_FILE}"
                OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT public_key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "cinlume-release keygen failed: ${result} ${public_key}")
endif()
file(WRITE "${HEADER}" "#define CINLUME_BUILD_RELEASE_KEY \"${public_key}\"\n")
