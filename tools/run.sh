#!/usr/bin/env bash
# run.sh [OPTIONS] [FILE]: sets up and builds what running brimox needs (tools/setup.sh run), then
# starts the editor with these arguments. With no FILE argument and no megaman2.nes in the current
# folder, it edits a demo image that it generates in the repository's demo/ folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh" run

# Whether the arguments name a FILE (or a command, or an option that ends at once), read the way the
# editor reads them: the options that take a value take the next argument, "--" ends the options.
takes_file=1
expect_value=0
options_end=0
first=1
for arg in "$@"; do
  if [ $first -eq 1 ] && { [ "$arg" = patch ] || [ "$arg" = export ]; }; then
    takes_file=0
    break
  fi
  first=0
  if [ $expect_value -eq 1 ]; then
    expect_value=0
  elif [ $options_end -eq 1 ] || [ "${arg#-}" = "$arg" ] || [ "$arg" = - ]; then
    takes_file=0
    break
  else
    case $arg in
      --) options_end=1 ;;
      -s|--scale|--clean|--emulator) expect_value=1 ;;
      -h|--help|-V|--version) takes_file=0; break ;;
    esac
  fi
done

if [ $takes_file -eq 1 ] && [ $expect_value -eq 0 ] && [ ! -e megaman2.nes ]; then
  mkdir -p "$here/demo"
  [ -e "$here/demo/megaman2.nes" ] || "$here/build/make_demo" "$here/demo/megaman2.nes"
  echo "run: no megaman2.nes here, editing the demo image in $here/demo"
  exec "$here/build/brimox" "$@" "$here/demo/megaman2.nes"
fi
exec "$here/build/brimox" "$@"
