# cmake -DOUT=<file.cpp> -DSOURCE_DIR=<dir> -DFILES=<a,b,...> -DVIEWER_FILES=<c,d,...> -P embed_page.cmake
# Writes the page files as raw string literals into one C++ source, so the program carries its
# pages: FILES are the main page's, VIEWER_FILES the viewer windows' script modules, both as paths
# relative to SOURCE_DIR. Each file is served under its own name within its group, so two files
# of one name in a group, or a file that holds the literal's delimiter, stop the build.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(delimiter "PAGE_FILE")
set(body "")

# Appends the constants of the files in `paths` to `body` and sets `out_table` to their entries.
function(embed_group group paths out_table)
  string(REPLACE "," ";" paths "${paths}")
  set(table "")
  set(names "")
  foreach(file_path IN LISTS paths)
    get_filename_component(name "${file_path}" NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "two ${group} files are named ${name}")
    endif()
    list(APPEND names "${name}")
    file(READ "${SOURCE_DIR}/${file_path}" content)
    string(FIND "${content}" ")${delimiter}" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file_path} holds the embedding delimiter")
    endif()
    string(MAKE_C_IDENTIFIER "${group}_${name}" id)
    if(name MATCHES "\\.js$")
      set(type "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.css$")
      set(type "text/css; charset=utf-8")
    else()
      set(type "text/html; charset=utf-8")
    endif()
    string(APPEND body "constexpr std::string_view file_${id} = R\"${delimiter}(${content})${delimiter}\";\n")
    string(APPEND table "    {\"${name}\", \"${type}\", file_${id}},\n")
  endforeach()
  set(body "${body}" PARENT_SCOPE)
  set(${out_table} "${table}" PARENT_SCOPE)
endfunction()

embed_group(page "${FILES}" page_table)
embed_group(viewer "${VIEWER_FILES}" viewer_table)

file(WRITE "${OUT}.new" "// Made by embed_page.cmake from vistaro/page and vistaro/viewer/page; do not edit.
#include \"vistaro/page/page_files.hpp\"

namespace vistaro {

namespace {

${body}
constexpr PageFile FILES[] = {
${page_table}};

constexpr PageFile VIEWER_FILES[] = {
${viewer_table}};

} // namespace

std::span<const PageFile> page_files() noexcept
{
    return FILES;
}

std::span<const PageFile> viewer_page_files() noexcept
{
    return VIEWER_FILES;
}

} // namespace vistaro
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
