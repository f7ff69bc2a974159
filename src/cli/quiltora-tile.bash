# Bash completion for quiltora-tile: its options, their values (after a space or "="), and the
# picture files it reads. Needs bash alone: neither the bash-completion package nor extglob.
_quiltora_tile_kinds='bmp emf gif ico jpeg jpg png tif tiff webp wmf'
_quiltora_tile_colours='
    aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue
    blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue
    cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey
    darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon
    darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet
    deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen
    fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew
    hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon
    lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey
    lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey
    lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine
    mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue
    mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose
    moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid
    palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink
    plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon
    sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey
    snow springgreen steelblue tan teal thistle tomato transparent turquoise violet
    wheat white whitesmoke yellow yellowgreen'

# Folders, and files whose extension names a kind the program reads, in any letter case; any
# file where none matches.
_quiltora_tile_files() {
  local name lower
  COMPREPLY=()
  while IFS= read -r name; do
    lower=${name,,}
    if [[ -d $name || " $_quiltora_tile_kinds " == *" ${lower##*.} "* && $lower == *.* ]]; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$1")
  if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
  fi
  compopt -o filenames 2>/dev/null || true
}

_quiltora_tile() {
  local cur=${COMP_WORDS[COMP_CWORD]} option="" prefix="" i
  # After "--" every word is a file name.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _quiltora_tile_files "$cur"
      return
    fi
  done
  # The option whose value is being completed: "--format png", "--format=png" split by bash
  # at "=" into "--format" "=" "png", or left whole where "=" does not break words.
  if [[ $cur == = ]]; then
    option=${COMP_WORDS[COMP_CWORD-1]}
    cur=""
  elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then
    option=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    prefix=$option=
    cur=${cur#*=}
  elif ((COMP_CWORD >= 1)); then
    option=${COMP_WORDS[COMP_CWORD-1]}
  fi
  local values
  case $option in
    --format) values='bmp png jpeg tiff webp' ;;
    --tiff-compression) values='none lzw deflate zstd' ;;
    --input-format) values=$_quiltora_tile_kinds ;;
    --mirror) values='x y xy' ;;
    --background) values=$_quiltora_tile_colours ;;
    --png-compression) values='0 1 2 3 4 5 6 7 8 9' ;;
    --across | --down | --size | --fill | --gap | --shift-rows | --shift-columns | --quality)
      COMPREPLY=()  # a number, WxH or a fraction
      return
      ;;
    *)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--across --down --size --format --png-compression
          --quality --lossless --tiff-compression --input-format --fill --gap --background
          --mirror --shift-rows --shift-columns --verbose --quiet --help --version -h -V --' \
          -- "$cur")
      else
        _quiltora_tile_files "$cur"
      fi
      return
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$values" -- "$cur")
}
complete -F _quiltora_tile quiltora-tile
