// The faces the pages use, bundled (Latin only: Chinese text falls through
// to the system's CJK font).
import "@fontsource/outfit/latin-500.css";
import "@fontsource/outfit/latin-600.css";
import "@fontsource/outfit/latin-700.css";
import "@fontsource/literata/latin-600.css";
