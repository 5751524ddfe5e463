# The host layer: the interfaces every host shares in src/platform, and each
# host's files in a folder of its own there (posix, with linux and plain for
# the two ways POSIX hosts name their output file; windows; dos). A host is
# one list here, host_files_NAME, of its files in src/platform, among them
# the header of its file handle (file_handle.hpp), of its output file's
# state (new_file_host.hpp) and of its buffers' sizes (buffer_sizes.hpp, or
# the shared buffer_sizes_paged.hpp); and, where it converts other than in
# two buffers, host_conversion_NAME, the conversion strategy it takes (a
# folder of src/conversion, conversion.hpp). A new host adds its folder and
# its list here.
set(posix_files posix/console.cpp posix/file.cpp posix/file_handle.hpp posix/new_file_shared.cpp posix/memory.cpp
                buffer_sizes_paged.hpp posix/process.cpp)
set(host_files_linux ${posix_files} posix/linux/new_file.cpp posix/linux/new_file_host.hpp)
set(host_files_posix ${posix_files} posix/plain/new_file.cpp posix/plain/new_file_host.hpp)
set(host_files_windows windows/console.cpp windows/file.cpp windows/file_handle.hpp windows/new_file.cpp
                       windows/new_file_host.hpp windows/names.cpp windows/long_paths.cpp windows/memory.cpp
                       buffer_sizes_paged.hpp process_no_signals.cpp)
# MS-DOS in real mode (cmake/dos.cmake adds the program's start-up): one
# buffer, converted in place, since DOS's file calls cost the same whatever
# their size and fewer calls are faster.
set(host_files_dos dos/command_line.cpp dos/console.cpp dos/file.cpp dos/file_handle.hpp dos/new_file.cpp
                   dos/new_file_host.hpp dos/memory.cpp dos/buffer_sizes.hpp process_no_signals.cpp)
set(host_conversion_dos in_place)

# The conversion strategies' files in src: the two buffers with the streams
# and their filter, or the one buffer with its filter in place.
set(conversion_files_two_buffers conversion/two_buffers.cpp buffered_writer.cpp filter_line_ends.cpp input_stream.cpp)
set(conversion_files_in_place conversion/in_place.cpp conversion/filter_in_place.cpp)
# What every host builds against its own headers, in src.
set(host_shared_files convert_file.cpp stream_buffer.cpp platform/file.cpp)

# In out, the conversion strategy of host.
function(host_conversion out host)
  if(DEFINED host_conversion_${host})
    set(${out} ${host_conversion_${host}} PARENT_SCOPE)
  else()
    set(${out} two_buffers PARENT_SCOPE)
  endif()
endfunction()

# In out, host's header of that name (file_handle, new_file_host or
# buffer_sizes), from src/platform.
function(host_header out host header)
  set(found ${host_files_${host}})
  list(FILTER found INCLUDE REGEX "(^|/)${header}(_paged)?\\.hpp$")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the host ${host} lists ${count} headers ${header}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# add_host_library(TARGET HOST [WITHOUT FILE...]): the object library of a
# host: its files (but those WITHOUT names, from its list), what every host
# builds against them and its conversion strategy's, all built as the
# command is (runtime_options). Whatever links it finds the host's headers
# by the macros that name them: MORVANE_FILE_HANDLE, MORVANE_NEW_FILE_HOST,
# MORVANE_BUFFER_SIZES, and MORVANE_CONVERSION (the strategy's namespace)
# with MORVANE_CONVERSION_HEADER.
function(add_host_library target host)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "WITHOUT")
  if(NOT DEFINED host_files_${host})
    message(FATAL_ERROR "no host called ${host}")
  endif()
  set(files ${host_files_${host}})
  foreach(file IN LISTS arg_WITHOUT)
    if(NOT file IN_LIST files)
      message(FATAL_ERROR "the host ${host} has no file ${file}")
    endif()
    list(REMOVE_ITEM files ${file})
  endforeach()
  list(TRANSFORM files PREPEND platform/)
  host_conversion(conversion ${host})
  set(sources ${files} ${host_shared_files} ${conversion_files_${conversion}})
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
  add_library(${target} OBJECT ${sources})
  foreach(header file_handle new_file_host buffer_sizes)
    host_header(found ${host} ${header})
    string(TOUPPER MORVANE_${header} macro)
    target_compile_definitions(${target} PUBLIC "${macro}=\"platform/${found}\"")
  endforeach()
  target_compile_definitions(${target} PUBLIC MORVANE_CONVERSION=${conversion}
                                              "MORVANE_CONVERSION_HEADER=\"conversion/${conversion}.hpp\"")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${runtime_options})
  target_link_libraries(${target} PRIVATE morvane_warnings)
endfunction()
