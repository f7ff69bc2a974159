# Bash completion for quiltora-tile: its options, the values of --format, and picture files.
_quiltora_tile() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'bmp png' -- "$cur")
      return
      ;;
    --across | --down | --size)
      return  # a number, or WxH
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--across --down --size --format --verbose --help
      --version --' -- "$cur")
    return
  fi
  # Files and folders; the picture kinds first, any file where none matches.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -X '!*.@(bmp|BMP|png|PNG|jpg|JPG|jpeg|JPEG|ico|ICO|wmf|WMF|emf|EMF)' -- "$cur"; compgen -d -- "$cur")
  if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _quiltora_tile quiltora-tile
