# Writes the desktop entry at install time, with Exec naming the installed
# program by its full path, and installs it. Set by the caller:
# VESMAR_DESKTOP_TEMPLATE, VESMAR_DESKTOP_WORK, VESMAR_PROGRAM,
# VESMAR_APPLICATIONS_DIR.

# Exec is a quoted argument list inside a string value: a path with reserved
# characters is quoted, and within the quotes ", `, $ and \ are escaped twice
# (once for the argument, once for the string); % is always doubled.
set(exec "${VESMAR_PROGRAM}")
string(REPLACE "%" "%%" exec "${exec}")
if(NOT exec MATCHES "^[A-Za-z0-9_./+,=:@%-]+$")
    string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\\\"" exec "${exec}")
    string(REPLACE "`" "\\\\`" exec "${exec}")
    string(REPLACE "$" "\\\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
set(VESMAR_EXEC "${exec}")
file(MAKE_DIRECTORY "${VESMAR_DESKTOP_WORK}")
configure_file("${VESMAR_DESKTOP_TEMPLATE}" "${VESMAR_DESKTOP_WORK}/vesmar-granular.desktop" @ONLY)
file(INSTALL DESTINATION "${VESMAR_APPLICATIONS_DIR}" TYPE FILE
     FILES "${VESMAR_DESKTOP_WORK}/vesmar-granular.desktop")
