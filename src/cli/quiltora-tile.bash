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
    --mirror)
      mapfile -t COMPREPLY < <(compgen -W 'x y xy' -- "$cur")
      return
      ;;
    --background)
      mapfile -t COMPREPLY < <(compgen -W 'white black transparent' -- "$cur")
      return
      ;;
    --across | --down | --size | --fill | --gap | --shift-rows | --shift-columns)
      return  # a number, WxH or a fraction
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--across --down --size --format --fill --gap
      --background --mirror --shift-rows --shift-columns --verbose --help --version --' -- "$cur")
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
