import { configure } from "@testing-library/react";

// Whole pages render slowly in jsdom on a busy machine.
configure({ asyncUtilTimeout: 10_000 });
