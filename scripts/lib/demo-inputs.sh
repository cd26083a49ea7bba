# shellcheck shell=bash
# The inputs that scripts/demo and scripts/bench both make for a run of the program against
# local stand-ins: a launcher jar, a Java runtime from this machine's JDK and the embedded
# configuration of a build that points at the stand-ins. Sourced; expects $repo and a
# function `note` that tells the user what is being made.

# Whether a made file is newer than what it is made from.
up_to_date() { # made-file source-file
    [[ -f $1 && $1 -nt $2 ]]
}

# Writes a file only when its text changes, so that a build does not configure again for
# nothing.
write_if_changed() { # file text
    if [[ ! -f $1 || $(cat "$1") != "$2" ]]; then
        mkdir -p "$(dirname "$1")"
        printf '%s\n' "$2" >"$1"
    fi
}

# The demo launcher (demo/launcher) compiled into a jar, with a stored entry of random bytes
# that brings it over the size below which the bootstrapper rejects a launcher jar. Made
# again only when the launcher's source changed.
make_launcher_jar() { # jar
    # shellcheck disable=SC2154 # $repo is the sourcing script's
    local jar=$1 source="$repo/demo/launcher/QuorlDemoLauncher.java"
    up_to_date "$jar" "$source" && return
    note "compiling the demo launcher into $jar"
    local parts="${jar%.jar}.parts"
    rm -rf "$parts" && mkdir -p "$parts/classes" "$parts/padding"
    javac -d "$parts/classes" "$source"
    head -c 18000000 /dev/urandom >"$parts/padding/padding.bin"
    jar --create --file "$parts/launcher.jar" --main-class QuorlDemoLauncher \
        -C "$parts/classes" .
    (cd "$parts/padding" && zip -q -0 "$parts/launcher.jar" padding.bin)
    mv "$parts/launcher.jar" "$jar"
    rm -rf "$parts"
}

# A small real Java runtime made from this machine's JDK.
make_jlink_runtime() { # folder (must not exist)
    jlink --add-modules java.base,java.logging --strip-debug --no-header-files \
        --no-man-pages --output "$1"
}

# The configuration embedded into a build whose launcher jar comes from the stand-ins.
write_program_config() { # file port
    write_if_changed "$1" "{
  \"project_name\": \"QUORL\",
  \"jre_version\": \"8u232+10\",
  \"launcher_url\": \"https://localhost:$2/QUORL.jar\",
  \"check_jre\": false
}"
}
