# cmake -DOUT=<file.cpp> -DSOURCE_DIR=<dir> -DFILES=<a;b;...> -P embed_page.cmake
# Writes the page files as raw string literals into one C++ source, so the program carries its
# page. A file that holds the literal's delimiter stops the build.
string(REPLACE "," ";" FILES "${FILES}")
set(delimiter "PAGE_FILE")
set(body "")
set(table "")
foreach(name IN LISTS FILES)
  file(READ "${SOURCE_DIR}/${name}" content)
  string(FIND "${content}" ")${delimiter}" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the embedding delimiter")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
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
file(WRITE "${OUT}.new" "// Made by embed_page.cmake from vistaro/page; do not edit.
#include \"vistaro/page/page_files.hpp\"

namespace vistaro {

namespace {

${body}
constexpr PageFile FILES[] = {
${table}};

} // namespace

std::span<const PageFile> page_files() noexcept
{
    return FILES;
}

} // namespace vistaro
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
