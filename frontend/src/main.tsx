import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { installOstrel } from "./runtime";

// window.ostrel first: the page calls the program from its first render on.
installOstrel();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
