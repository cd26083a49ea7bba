// The launcher jar that scripts/demo serves in place of the project's real one. It shows that
// the bootstrapper started it and with which Java: one line on standard output and the same
// line in the file named by QUORL_DEMO_LAUNCHER_LOG. The bootstrapper passes nothing but
// "-jar <path>", so the file name comes through the environment the child inherits.
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.CodeSource;
import java.util.Arrays;

public final class QuorlDemoLauncher {
    private QuorlDemoLauncher() {}

    public static void main(String[] args) throws IOException {
        String line = "QUORL demo launcher started: Java " + System.getProperty("java.version")
                + ", java.home " + System.getProperty("java.home")
                + ", jar " + ownJar()
                + ", arguments " + Arrays.toString(args);
        System.out.println(line);
        String log = System.getenv("QUORL_DEMO_LAUNCHER_LOG");
        if (log != null && !log.isEmpty())
            writeWhole(Paths.get(log), line + "\n");
    }

    private static String ownJar() {
        CodeSource source = QuorlDemoLauncher.class.getProtectionDomain().getCodeSource();
        if (source == null)
            return "(unknown)";
        try {
            return Paths.get(source.getLocation().toURI()).toString();
        } catch (URISyntaxException e) {
            return source.getLocation().toString();
        }
    }

    // Written beside the target and moved over it: whoever waits for the file never reads
    // half a line.
    private static void writeWhole(Path target, String text) throws IOException {
        Path partial = target.resolveSibling(target.getFileName() + ".partial");
        Files.write(partial, text.getBytes(StandardCharsets.UTF_8));
        Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING,
                StandardCopyOption.ATOMIC_MOVE);
    }
}
