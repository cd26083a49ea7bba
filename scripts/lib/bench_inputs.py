"""What the bench serves and runs: the served files, the programs under test, nginx, the relay
that cuts connections, and the Wine prefix."""
import hashlib
import os
import random
import shutil
import signal
import ssl
import subprocess
import time
import urllib.error
import urllib.request
import zipfile
from pathlib import Path

from bench_runs import BenchError, note, say

REPO = Path(__file__).resolve().parents[2]
MINGW_CXX = "x86_64-w64-mingw32-g++-posix"
TOP_FOLDER = "jre-bench"


def is_up_to_date(made, source):
    return made.exists() and made.stat().st_mtime > source.stat().st_mtime


def demo_input(function, *args):
    """Calls one of the shell functions that scripts/demo and the bench share
    (scripts/lib/demo-inputs.sh)."""
    script = ('repo=$1; shift; note() { printf "bench: %s\\n" "$*"; }; '
              'source "$repo/scripts/lib/demo-inputs.sh"; "$@"')
    subprocess.run(["bash", "-c", script, "bash", str(REPO), function, *map(str, args)],
                   check=True)


def sha1_of(path):
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


# --- what nginx serves -------------------------------------------------------------------------

# How many files and folders the runtime archive's runtime has, as a player's runtime has about
# that many: the later run judges each one by its size.
RUNTIME_FILES = 600
RUNTIME_FOLDERS = 80


def make_runtime_archive(archive, fake_java, staging):
    """A runtime archive of about 100 MB: a real jlink runtime whose bin/java is the fake java,
    56 MB of random bytes that no compression shrinks, 64 MB of hexadecimal text that deflate
    shrinks to less than half, and small files in folders of their own up to RUNTIME_FILES
    files in RUNTIME_FOLDERS folders. Made once; again when the fake java changes, or when an
    earlier bench made it with fewer files."""
    if is_up_to_date(archive, fake_java) and files_in(archive) >= RUNTIME_FILES:
        return
    note(f"making a runtime archive of about 100 MB (jlink runtime and filler) in "
         f"{archive.parent}")
    shutil.rmtree(staging, ignore_errors=True)
    top = staging / TOP_FOLDER
    staging.mkdir(parents=True)
    demo_input("make_jlink_runtime", top)
    shutil.copy(fake_java, top / "bin" / "java")
    # The fake java plays a Java 8 one, which won't start without its core class library.
    with zipfile.ZipFile(top / "lib" / "rt.jar", "w") as library:
        library.writestr("java/lang/Object.class", b"")
    filler = top / "filler"
    filler.mkdir()
    for index in range(1, 8):
        (filler / f"random-{index}.bin").write_bytes(os.urandom(8_000_000))
    for index in range(1, 9):
        # As `od -An -tx1 -v` prints them, 49 characters for every 16 bytes: about 8 MB.
        noise = os.urandom(2_600_000)
        (filler / f"text-{index}.txt").write_bytes(b"".join(
            b" " + noise[at:at + 16].hex(" ").encode() + b"\n"
            for at in range(0, len(noise), 16)))
    fill_up_to(top, RUNTIME_FILES, RUNTIME_FOLDERS)
    zip_folder(staging, archive)
    shutil.rmtree(staging)


def files_in(archive):
    with zipfile.ZipFile(archive) as z:
        return sum(not info.is_dir() for info in z.infolist())


def fill_up_to(top, files, folders):
    """Adds small files, in new folders under top/legal, until the tree holds `files` files in
    `folders` folders."""
    have_folders = sum(1 for path in top.rglob("*") if path.is_dir()) + 1
    have_files = sum(1 for path in top.rglob("*") if path.is_file())
    new_folders = [top / "legal" / f"module{index}"
                   for index in range(max(folders - have_folders - 1, 1))]
    for index in range(max(files - have_files, 0)):
        folder = new_folders[index % len(new_folders)]
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"notice{index}.txt").write_text(f"notice {index}\n" * 40)


def zip_folder(staging, archive):
    # Info-ZIP deflates what shrinks and stores the rest, as archive tools do, and keeps the
    # executable bits.
    partial = archive.with_name(archive.name + ".partial")
    partial.unlink(missing_ok=True)
    archive.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["zip", "-q", "-r", "-X", partial, TOP_FOLDER], cwd=staging, check=True)
    partial.replace(archive)


SMALL_FILES = 3000


def make_small_files_archive(archive, java_exe):
    """A Windows runtime archive of many small files, where the cost of flushing each one
    shows: bin/java.exe (the fake java) and 3000 text files of 1 to 3 KB over 40 folders."""
    if is_up_to_date(archive, java_exe):
        return
    note(f"making an archive of {SMALL_FILES} small files in {archive.parent}")
    partial = archive.with_name(archive.name + ".partial")
    archive.parent.mkdir(parents=True, exist_ok=True)
    words = random.Random(SMALL_FILES)
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(java_exe, f"{TOP_FOLDER}/bin/java.exe")
        for index in range(SMALL_FILES):
            line = " ".join(f"{words.getrandbits(32):08x}" for _ in range(8)) + "\n"
            z.writestr(f"{TOP_FOLDER}/legal/m{index % 40}/f{index}.txt",
                       line * words.randint(14, 42))
    partial.replace(archive)


def compile_tool(command, source, output, libraries=()):
    """Compiles source with the compiler command unless output is newer."""
    if is_up_to_date(output, source):
        return
    output.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([*command, "-o", output, source, *libraries], check=True)


def make_windows_tool(source, output, *libraries, unicode=False):
    defines = ["-DUNICODE", "-D_UNICODE"] if unicode else []
    compile_tool([MINGW_CXX, "-O2", "-static", *defines], source, output, libraries)


def make_native_tool(source, output):
    compile_tool(["cc", "-O2"], source, output)


def make_world_readable(www):
    """nginx's workers run as an unprivileged user: what they serve must be world-readable
    and every folder on the way traversable."""
    subprocess.run(["chmod", "-R", "a+rX", www], check=True)
    for folder in [www, *www.parents]:
        if not folder.stat().st_mode & 0o001:
            raise BenchError(f"nginx's workers cannot traverse {folder}")


# --- the programs --------------------------------------------------------------------------------

def build_program(build_dir, preset, settings):
    """Configures and builds the program alone (no tests) with these cache settings."""
    subprocess.run(["cmake", "--preset", preset, "-B", build_dir, "-DQUORL_TESTS=OFF",
                    *(f"-D{name}={value}" for name, value in settings.items())],
                   cwd=REPO, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "quorl_launcher_exe"], cwd=REPO,
                   check=True)


def has_build_option(name):
    """Whether this tree's CMake files know the option."""
    files = [REPO / "CMakeLists.txt", *sorted((REPO / "cmake").glob("*.cmake"))]
    return any(name in path.read_text() for path in files)


def stripped_size(strip_tool, program, scratch):
    subprocess.run([strip_tool, "-o", scratch, program], check=True)
    size = scratch.stat().st_size
    scratch.unlink()
    return size


def shared_libraries(program):
    """The shared libraries that the program names, as the dynamic loader will load them."""
    dynamic = subprocess.run(["readelf", "-d", program], check=True, capture_output=True,
                             text=True).stdout
    return [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
            if "(NEEDED)" in line]


def write_program_config(path, port):
    demo_input("write_program_config", path, port)


# --- nginx -------------------------------------------------------------------------------------

class Nginx:
    """Debian's nginx serving the files over TLS on loopback, and the release API's two
    plain-text answers: for Windows (os=windows) the small-files archive, for any other the
    runtime archive, whose address can be switched to another origin (the cut relay), and to
    a path under /no-ranges/ where the same files are served as by a server that ignores
    Range (a whole 200 answer to every request)."""

    def __init__(self, root, port, www, ca_dir, runtime_archive, windows_archive):
        self.root = root
        self.port = port
        self.origin = f"https://localhost:{port}"
        self.www = www
        self.ca_dir = ca_dir
        self.runtime_archive = runtime_archive
        self.windows_archive = windows_archive
        self.process = None

    def url_of(self, archive, origin=None, prefix=""):
        return f"{origin or self.origin}{prefix}/{archive.relative_to(self.www)}"

    def write_config(self, download_origin, prefix="", windows_too=False):
        windows_address = self.url_of(self.runtime_archive, download_origin, prefix) \
            if windows_too else self.url_of(self.windows_archive)
        answers = f"""    map $arg_os $runtime_sha1 {{
        windows "{sha1_of(self.windows_archive)}";
        default "{sha1_of(self.runtime_archive)}";
    }}
    map $arg_os $runtime_address {{
        windows "{windows_address}";
        default "{self.url_of(self.runtime_archive, download_origin, prefix)}";
    }}"""
        temp = self.root / "tmp"
        (self.root / "nginx.conf").write_text(f"""daemon off;
pid {self.root}/nginx.pid;
error_log {self.root}/error.log;
worker_processes 1;
events {{ worker_connections 64; }}
http {{
{answers}
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    client_body_temp_path {temp};
    proxy_temp_path {temp};
    fastcgi_temp_path {temp};
    uwsgi_temp_path {temp};
    scgi_temp_path {temp};
    server {{
        listen 127.0.0.1:{self.port} ssl;
        server_name localhost;
        ssl_certificate {self.ca_dir}/localhost.pem;
        ssl_certificate_key {self.ca_dir}/localhost.key;
        root {self.www};
        location /v1/liberica/releases {{
            default_type text/plain;
            if ($arg_fields = sha1) {{ return 200 $runtime_sha1; }}
            return 200 $runtime_address;
        }}
        location /no-ranges/ {{
            alias {self.www}/;
            max_ranges 0;
        }}
        location /trickle/ {{
            alias {self.www}/;
            limit_rate 1m;
        }}
    }}
}}
""")

    def release_answer(self, field):
        url = f"{self.origin}/v1/liberica/releases?os=linux&fields={field}"
        # The CA is made while the bench prepares, after this object.
        context = ssl.create_default_context(cafile=str(self.ca_dir / "ca.pem"))
        with urllib.request.urlopen(url, context=context, timeout=5) as answer:
            return answer.read().decode()

    def await_answer(self, expected):
        for _ in range(100):
            try:
                if self.release_answer("downloadUrl") == expected:
                    return
            except (urllib.error.URLError, OSError):
                pass
            if self.process.poll() is not None:
                raise BenchError("nginx did not start: " + "".join(
                    path.read_text() for path in (self.root / "stderr", self.root / "error.log")
                    if path.exists()))
            time.sleep(0.1)
        raise BenchError(f"nginx does not answer {expected} on {self.origin}")

    def start(self):
        shutil.rmtree(self.root, ignore_errors=True)
        (self.root / "tmp").mkdir(parents=True)
        self.write_config(self.origin)
        with open(self.root / "stderr", "wb") as errors:
            self.process = subprocess.Popen(
                ["nginx", "-p", self.root, "-c", self.root / "nginx.conf"], stderr=errors,
                stdin=subprocess.DEVNULL, start_new_session=True)
        self.await_answer(self.url_of(self.runtime_archive))
        if self.release_answer("sha1") != sha1_of(self.runtime_archive):
            raise BenchError("nginx's release answer is not the archive's SHA-1")
        note(f"nginx serves the archives, the jar and the release answers on {self.origin}")

    def send_runtime_downloads_to(self, origin, prefix="", windows_too=False):
        """From now on the release API names the runtime archive at that origin, under that
        path prefix ("/no-ranges": where ranges are ignored; "/trickle": at 1 MiB/s), to
        Windows too when asked."""
        self.write_config(origin, prefix, windows_too)
        self.process.send_signal(signal.SIGHUP)  # nginx reads its configuration again
        self.await_answer(self.url_of(self.runtime_archive, origin, prefix))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


# --- the relay that cuts connections -----------------------------------------------------------

CUT_RELAY = REPO / "tests" / "support" / "cut_relay.py"


class CutRelay:
    """tests/support/cut_relay.py in front of nginx for one run: it forwards a loopback port to
    nginx's and cuts each client connection after the given number of bytes (never, with
    None)."""

    def __init__(self, port, target_port, cut_every):
        cuts = [] if cut_every is None else ["--cut-every", str(cut_every)]
        self.process = subprocess.Popen(
            ["python3", CUT_RELAY, "--listen", str(port), "--target", str(target_port), *cuts],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
            start_new_session=True)
        if not self.process.stdout.readline().startswith("listening "):
            self.process.kill()
            raise BenchError(f"the cut relay did not start (ended with {self.process.wait()})")

    def stop(self):
        """Ends the relay; returns the bytes it forwarded to the client."""
        self.process.terminate()
        said = self.process.communicate()[0].split()
        # Its last words: "forwarded N bytes".
        if len(said) < 3 or said[-3] != "forwarded":
            raise BenchError(f"the cut relay ended without its count: {' '.join(said)!r}")
        return int(said[-2])


# --- Wine --------------------------------------------------------------------------------------

WINE_RUN = REPO / "tests" / "support" / "wine-run"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class WinePrefix:
    """The bench's own Wine prefix, with the test CA trusted in it and one persistent
    wineserver, so that each run starts as quickly as Wine can."""

    def __init__(self, path):
        self.path = path
        self.env = dict(os.environ, QUORL_WINEPREFIX=str(path), WINEPREFIX=str(path),
                        WINEDEBUG="-all")

    def start(self, trust_ca, ca_der):
        say(f"Wine prefix {self.path}")
        # The first use makes the prefix.
        subprocess.run([WINE_RUN, trust_ca, windows_path(ca_der)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        # One server for the whole bench, since one that ends after each program would make
        # every run pay for starting it again. It outlives this call, so it must not hold the
        # bench's output open.
        self.stop()
        subprocess.run(["wineserver", "-p"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def data_directory(self, project):
        users = self.path / "drive_c" / "users"
        user = next(name for name in sorted(os.listdir(users)) if name != "Public")
        return users / user / "AppData" / "Roaming" / project

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False,
                       stderr=subprocess.DEVNULL)
