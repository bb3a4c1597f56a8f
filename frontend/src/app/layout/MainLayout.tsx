import Box from "@mui/material/Box";
import { Outlet } from "react-router-dom";
import AppHeader, { HEADER_HEIGHT } from "./AppHeader";
import Sidebar, { SIDEBAR_WIDTH } from "./Sidebar";
import StoreNotices from "./StoreNotices";

// The frame of the signed-in pages: sidebar, header, and the page below.
export default function MainLayout() {
  return (
    <Box sx={{ height: "100vh", display: "flex" }}>
      <Sidebar />
      <Box sx={{ ml: `${SIDEBAR_WIDTH}px`, flex: 1, minWidth: 0, display: "flex", flexDirection: "column" }}>
        <AppHeader />
        <Box component="main" sx={{ flex: 1, overflow: "auto", bgcolor: "#f5f5f5", p: 3, height: `calc(100vh - ${HEADER_HEIGHT}px)` }}>
          <StoreNotices />
          <Outlet />
        </Box>
      </Box>
    </Box>
  );
}
