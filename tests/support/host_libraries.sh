# shellcheck shell=bash
# The host's libraries that a Windows program reaches under Wine. Sourced, not run.
#
#   pe_width <program.exe>          32 or 64, from the machine field of the PE header
#   elf_width <library>             32 or 64, or nothing when the file is no ELF file
#   host_odbc_reachable <program.exe> <driver>
#       status 0 when Wine's odbc32 of the program can load the driver: the host's
#       driver manager of the program's width (Wine's 32-bit odbc32 loads the i386
#       unixODBC, which loads i386 drivers only) and the driver, of that width; else
#       status 1 and what is missing on standard output.
#   skip_unless_program_runs <program.exe> <driver>
#       ends the sourcing test with status 77 (skipped) and the reason where this
#       machine cannot run the program (a 32-bit one where no 32-bit code runs) or
#       Wine's odbc32 of its width cannot reach the driver.

pe_width() {
  local pe machine
  pe=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -t x2 -j $((pe + 4)) -N 2 "$1" | tr -d ' ')
  [[ $machine == 014c ]] && echo 32 || echo 64
}

elf_width() {
  [[ $(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ') == '177ELF' ]] || return 0
  case $(od -An -t u1 -j 4 -N 1 "$1" | tr -d ' ') in
    1) echo 32 ;;
    2) echo 64 ;;
  esac
}

host_odbc_reachable() {
  local program=$1 driver=$2 width manager package
  width=$(pe_width "$program")
  if [[ $width == 32 ]]; then
    manager=/usr/lib/i386-linux-gnu/libodbc.so.2 package=libodbc2:i386
  else
    manager=/usr/lib/x86_64-linux-gnu/libodbc.so.2 package=libodbc2
  fi
  if [[ ! -f $manager ]]; then
    echo "no $width-bit driver manager for Wine's odbc32 ($manager, package $package)"
    return 1
  fi
  if [[ ! -f $driver ]]; then
    echo "$driver does not exist (a $width-bit driver is needed; tools/setup installs" \
      "Debian's, the Linux build makes the test driver)"
    return 1
  fi
  local found
  found=$(elf_width "$driver")
  if [[ $found != "$width" ]]; then
    echo "$driver is ${found:-no library}${found:+-bit}, the program needs a $width-bit one"
    return 1
  fi
  return 0
}

skip_unless_program_runs() {
  local why repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [[ $(pe_width "$1") == 32 ]] && ! why=$("$repo/tools/support/wine-can-run-32bit" 2>&1); then
    echo "not run: $why"
    exit 77
  fi
  if ! why=$(host_odbc_reachable "$1" "$2"); then
    echo "host ODBC driver unreachable: $why"
    exit 77
  fi
}
