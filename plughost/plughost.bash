# bash completion for plughost
_plughost() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "info render bench validate list --help --version" -- "$cur"))
        return
    fi

    case $prev in
        -o|--output|--automate) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --mode)
            if [ "$command" = bench ]; then
                COMPREPLY=($(compgen -W "replace accumulate both" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "replace accumulate" -- "$cur"))
            fi
            return ;;
        --format) COMPREPLY=($(compgen -W "float pcm16 pcm24 flac vorbis opus mp3" -- "$cur")); return ;;
        --signal) COMPREPLY=($(compgen -W "noise saw impulse sine:" -- "$cur")); return ;;
        --seconds|--rate|--channel|--tail|--block|--program|--param|--steps|--timeout) return ;;
        --category)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "record
determinism
open/close x100
rates and block sizes
accumulate adds
input is an output
blocks change nothing
parameter fuzz
values beyond 0 to 1
texts
programs
second thread
real-time budget
state
silence after input
allocations
instances apart
sample rate change" -- "$cur"))
            return ;;
    esac

    local options
    case $command in
        info) options="--json --program --param --steps --timeout --help" ;;
        render) options="--output --signal --seconds --rate --channel --tail --block --mode
                         --program --param --steps --automate --format --timeout --quiet --help" ;;
        bench) options="--block --seconds --rate --mode --json --program --param --steps --timeout
                        --help" ;;
        validate) options="--timeout --category --strict --json --help" ;;
        list) options="--all --json --verbose --timeout --help"
              [[ $cur != -* ]] && { COMPREPLY=($(compgen -d -- "$cur")); return; } ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _plughost plughost
