// Prism core published as a global, which its language components expect.
import "./prismSetup";
import Prism from "prismjs";

(globalThis as { Prism?: unknown }).Prism = Prism;
export default Prism;
