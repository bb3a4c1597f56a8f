import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import { useEffect, useState } from "react";
import { Navigate, Outlet } from "react-router-dom";
import { getSession } from "../lib/bridge";

type GuardState = "checking" | "signedIn" | "signedOut";

// Lets the signed-in frame show only for a signed-in user; asks once per
// entry into the frame (later expiry is caught per call).
export default function AuthGuard() {
  const [state, setState] = useState<GuardState>("checking");

  useEffect(() => {
    let alive = true;
    getSession().then(
      (s) => alive && setState(s.authenticated ? "signedIn" : "signedOut"),
      () => alive && setState("signedOut"),
    );
    return () => {
      alive = false;
    };
  }, []);

  if (state === "checking") {
    return (
      <Box sx={{ height: "100vh", display: "flex", alignItems: "center", justifyContent: "center" }}>
        <CircularProgress aria-label="Loading" />
      </Box>
    );
  }
  return state === "signedIn" ? <Outlet /> : <Navigate to="/login" replace />;
}
