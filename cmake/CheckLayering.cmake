# Fails when a file of src/ includes a header of a module above its own, or,
# for ui, of a module other than the few it may use.
#   cmake -DSOURCE_DIR=<src folder> -P CheckLayering.cmake
#
# The libraries already link one way only, but their include folder is the
# whole of src/: a header-only include of a higher module would compile. This
# check reads every #include "<module>/..." instead. The order and the allowed
# lists are those of cmake/RaveskModules.cmake.

set(layers platform model engine workflow media reports ui app screens)
# The design system draws with the library's records and nothing else.
set(allowed_ui platform model ui)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR is not set")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(violations "")
foreach(path IN LISTS files)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
  string(REGEX MATCH "^[^/]+" module "${relative}")
  list(FIND layers "${module}" own)
  if(own EQUAL -1)
    continue() # main.cpp sits above every module
  endif()
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*$" "\\1" included "${line}")
    list(FIND layers "${included}" other)
    set(refused FALSE)
    if(other GREATER own)
      set(refused TRUE)
    elseif(DEFINED allowed_${module} AND other GREATER -1)
      list(FIND allowed_${module} "${included}" allowed)
      if(allowed EQUAL -1)
        set(refused TRUE)
      endif()
    endif()
    if(refused)
      string(STRIP "${line}" line)
      list(APPEND violations "${relative}: ${line} (${module} may not include ${included})")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes the module order refuses:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files follow the module order")
