# SOURCE_DATE_EPOCH, the date reproducible builds stamp into what they make:
# as given, else the last commit's, else none (the time of the build).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${DUBLA_SOURCE_DIR}/.git")
  execute_process(COMMAND git -C "${DUBLA_SOURCE_DIR}" log -1 --format=%ct OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
